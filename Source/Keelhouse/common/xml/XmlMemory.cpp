/*
 * Wrappers over malloc and realloc that count every request and, once a test arms the countdown,
 * return null instead of calling the heap; XmlFree is not counted.
 */
#include "XmlMemory.h"

#include <windows.h>

#include <cstdlib>

namespace {
volatile LONG gFailAfter = -1;
volatile LONG gAllocations = 0;

bool failNow()
{
    InterlockedIncrement(&gAllocations);
    if (gFailAfter < 0)
        return false;
    // With after = 2 the first two calls pass (2 to 1, then 1 to 0), and the third call and every
    // later one fail.
    if (gFailAfter == 0)
        return true;
    InterlockedDecrement(&gFailAfter);
    return false;
}
} // namespace

void* XmlAlloc(size_t bytes)
{
    if (failNow())
        return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void* XmlRealloc(void* block, size_t bytes)
{
    if (failNow())
        return nullptr;
    return std::realloc(block, bytes ? bytes : 1);
}

void XmlFree(void* block)
{
    std::free(block);
}

void XmlFailAllocationsForTest(long after)
{
    InterlockedExchange(&gFailAfter, after);
}

long XmlAllocationCount()
{
    return gAllocations;
}
