/*
 * Checks a caller's address range by walking its memory regions with VirtualQuery. Only after that
 * check does it copy, through ReadProcessMemory or WriteProcessMemory on this process, and a short
 * copy counts as failure.
 */
#include "CallerMemory.h"

namespace {

const DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                        PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// Write-copy pages count as writable.
const DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool rangeHas(const void* p, size_t size, DWORD rights)
{
    // Null fails even for size zero, while a non-null empty range passes.
    if (!p)
        return false;
    if (size == 0)
        return true;
    ULONG_PTR start = reinterpret_cast<ULONG_PTR>(p);
    // A range that wraps past the top of the address space fails.
    if (start + size < start)
        return false;
    ULONG_PTR end = start + size;
    ULONG_PTR at = start;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info = {};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0)
            return false;
        // Every region the range touches must be committed, neither guard nor no-access, and carry
        // one of RIGHTS. Example: a buffer whose second page is read-only fails kWritable.
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & rights))
            return false;
        ULONG_PTR regionEnd = reinterpret_cast<ULONG_PTR>(info.BaseAddress) + info.RegionSize;
        // Stops when a region would not move AT forward.
        if (regionEnd <= at)
            return false;
        at = regionEnd;
    }
    return true;
}

} // namespace

bool CallerReadable(const void* p, size_t size)
{
    return rangeHas(p, size, kReadable);
}

bool CallerWritable(void* p, size_t size)
{
    return rangeHas(p, size, kWritable);
}

bool CallerRead(void* dst, const void* src, size_t size)
{
    // Zero bytes succeed before any check, even with a null pointer.
    if (size == 0)
        return true;
    SIZE_T copied = 0;
    return CallerReadable(src, size) && ReadProcessMemory(GetCurrentProcess(), src, dst, size, &copied) &&
           copied == size;
}

bool CallerWrite(void* dst, const void* src, size_t size)
{
    if (size == 0)
        return true;
    SIZE_T copied = 0;
    return CallerWritable(dst, size) && WriteProcessMemory(GetCurrentProcess(), dst, src, size, &copied) &&
           copied == size;
}
