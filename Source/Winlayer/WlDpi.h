// DPI of a window at run time. Layouts of this program are in physical
// pixels; the manifest declares per-monitor awareness so Windows does not
// stretch them.
#pragma once

#include <windows.h>

namespace wl {

// The window's DPI (96 when the system cannot tell).
UINT windowDpi(HWND hwnd);
// VALUE at 96 DPI scaled to DPI.
inline int scaleForDpi(int value, UINT dpi)
{
    return MulDiv(value, static_cast<int>(dpi), 96);
}

} // namespace wl
