#include "WlDpi.h"

#include "WlGdi.h"

namespace wl {

UINT windowDpi(HWND hwnd)
{
    // GetDpiForWindow exists from Windows 10 1607 on: look it up at run time.
    using Fn = UINT(WINAPI*)(HWND);
    static Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (fn && hwnd) {
        UINT dpi = fn(hwnd);
        if (dpi)
            return dpi;
    }
    WindowDc dc(hwnd);
    int dpi = dc.get() ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

} // namespace wl
