// COM for the program's UI thread: one single-threaded apartment, entered at
// start and left at exit.
#pragma once

#include <objbase.h>

namespace wl {

class ComApartment {
public:
    ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // S_OK or S_FALSE when this thread is in an apartment of its own now.
    HRESULT result() const { return m_hr; }

private:
    HRESULT m_hr;
};

} // namespace wl
