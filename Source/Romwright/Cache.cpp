/*
 * Keeps one pagefile-backed read-write view. Alloc keeps the current mapping when the size
 * matches; otherwise it frees that mapping and maps a new one. Free unmaps the view first, then
 * closes the mapping.
 */
#include "Cache.h"

#include "DebugLog.h"

BOOL CACHE::Alloc(DWORD size)
{
    const char* rwFn = "CACHE::Alloc";
    // Reuse keeps the old bytes; only a new mapping starts zeroed.
    if (m_mapping && m_view && size == m_size)
        return TRUE;
    // The old buffer is dropped before the new one exists, so a failed Alloc leaves no buffer and
    // size 0.
    Free();
    if (size == 0)
        return FALSE;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
    if (!m_mapping) {
        RW_LOG_SYSERR(GetLastError(), L"Call CreateFileMapping() Failed!");
        return FALSE;
    }
    m_view = static_cast<BYTE*>(MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
    if (!m_view) {
        RW_LOG_SYSERR(GetLastError(), L"Call MapViewOfFile() Failed!");
        Free();
        return FALSE;
    }
    m_size = size;
    return TRUE;
}

void CACHE::Free()
{
    m_size = 0;
    if (m_view) {
        UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    if (m_mapping) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
    }
}
