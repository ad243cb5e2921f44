// Touch registration of a window. Wine answers RegisterTouchWindow with
// "not implemented"; callers then carry on with mouse input only.
#pragma once

#include <windows.h>

namespace wl {

using RegisterTouchFn = BOOL(WINAPI*)(HWND, ULONG);

// True when the window now gets touch input; false means touch is absent.
bool registerTouchWindow(HWND hwnd, ULONG flags = 0);

// Replaces the system call (null puts it back).
void setRegisterTouchWindowForTest(RegisterTouchFn fn);

} // namespace wl
