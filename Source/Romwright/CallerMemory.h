// Checks a caller's buffer before the library touches it, so that a bad
// pointer is answered as a bad parameter instead of faulting in the host.
#pragma once

#include <windows.h>

#include <cstddef>

bool CallerReadable(const void* p, size_t size);
bool CallerWritable(void* p, size_t size);
