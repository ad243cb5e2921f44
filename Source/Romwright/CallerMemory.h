// A caller's memory, checked and copied without ever faulting in the host:
// the checks read the page protection, and every copy goes through the
// system's process-memory calls, which report a page that went away (another
// thread of the caller freed or protected it after the check) as a failure
// instead of raising an access violation.
#pragma once

#include <windows.h>

#include <cstddef>

bool CallerReadable(const void* p, size_t size);
bool CallerWritable(void* p, size_t size);
// Copies SIZE bytes from the caller's SRC into our DST; false when SRC is not
// readable or the copy failed.
bool CallerRead(void* dst, const void* src, size_t size);
// Copies SIZE bytes of our SRC into the caller's DST; false when DST is not
// writable or the copy failed.
bool CallerWrite(void* dst, const void* src, size_t size);
