#include "WlTouch.h"

namespace wl {

namespace {

RegisterTouchFn gRegisterTouch = nullptr;

} // namespace

bool registerTouchWindow(HWND hwnd, ULONG flags)
{
    RegisterTouchFn fn = gRegisterTouch ? gRegisterTouch : &RegisterTouchWindow;
    return fn(hwnd, flags) != FALSE;
}

void setRegisterTouchWindowForTest(RegisterTouchFn fn)
{
    gRegisterTouch = fn;
}

} // namespace wl
