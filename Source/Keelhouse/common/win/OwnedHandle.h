// One owner for each kind of handle the store and the service host close
// themselves: closed once, at the end of its scope.
#pragma once

#include <windows.h>
#include <winsvc.h>

template <typename H, BOOL(WINAPI* Close)(H)>
class OwnedHandle {
public:
    explicit OwnedHandle(H h = nullptr) : m_h(h) {}
    ~OwnedHandle()
    {
        if (m_h != nullptr)
            Close(m_h);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    H get() const { return m_h; }
    // For functions that hand a new handle out through a pointer.
    H* put() { return &m_h; }

private:
    H m_h;
};

using KernelHandle = OwnedHandle<HANDLE, CloseHandle>;
using ServiceManagerHandle = OwnedHandle<SC_HANDLE, CloseServiceHandle>;
