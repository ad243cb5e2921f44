// A whole-ROM buffer: an unnamed pagefile-backed mapping, reused while the
// size stays the same.
#pragma once

#include <windows.h>

class CACHE {
public:
    CACHE() = default;
    ~CACHE() { Free(); }
    CACHE(const CACHE&) = delete;
    CACHE& operator=(const CACHE&) = delete;

    BOOL Alloc(DWORD size);
    void Free();

    BYTE* View() const { return m_view; }
    DWORD Size() const { return m_size; }

private:
    BYTE* m_view = nullptr;
    HANDLE m_mapping = nullptr;
    DWORD m_size = 0;
};
