// Allocations of the XML document class that may be large (tree pages, file
// buffers). They never throw: a failure gives null and the caller refuses
// the text. Tests can make the Nth allocation from now on fail.
#pragma once

#include <cstddef>

void* XmlAlloc(size_t bytes);
void* XmlRealloc(void* block, size_t bytes);
void XmlFree(void* block);

// Allocations made so far by the functions above (for the benchmark).
long XmlAllocationCount();

// Allocation number AFTER (0 = the next one) and every later one fail; -1 ends it.
void XmlFailAllocationsForTest(long after);
