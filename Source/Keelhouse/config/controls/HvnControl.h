// What the screen's own controls share: a system control subclassed by a
// window object, painted through one back-buffered routine (WM_PAINT,
// WM_PRINTCLIENT and a reflected WM_DRAWITEM), registered for touch.
#pragma once

#include "HvnTheme.h"
#include "WlPaint.h"
#include "WlPointer.h"
#include "WlTouch.h"
#include "WlWindow.h"

#include <vector>

class HvnControl : public wl::Window, protected wl::BufferedPaint {
public:
    // Visual states.
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_SELECTED = 3 };

    // Owners destroy their controls; a control deleted first destroys its
    // window itself, while it is still whole.
    ~HvnControl() override { destroy(); }

protected:
    // The paint messages (see below) and WM_TOUCH; the rest goes on to the
    // window layer. Derived controls handle their own messages first.
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // A "Button" window registered for touch; false after CREATE_FAIL or
    // TOUCH_FAIL (log formats that take the error).
    bool createTouchButton(DWORD style, const RECT& rect, HWND parent, UINT id, const wchar_t* createFail,
                           const wchar_t* touchFail);
    // False after TOUCH_FAIL (a log format that takes the error).
    bool registerForTouch(const wchar_t* touchFail);
    // WM_LBUTTONUP of a button: the system's part releases the capture, then
    // the listeners of a CLICK run.
    LRESULT releaseThenNotify(bool click, const std::vector<hvn::ClickListener>& listeners, UINT msg, WPARAM wParam,
                              LPARAM lParam);
    // The paint messages and a reflected WM_DRAWITEM; true when handled.
    bool handlePaint(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool onReflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // WM_TOUCH: the contacts go to onContacts and the message is answered 0;
    // unreadable contacts go to the default processing.
    LRESULT handleTouch(WPARAM wParam, LPARAM lParam);
    virtual void onContacts(const std::vector<wl::TouchContact>&) {}
};

namespace hvn {

// Follows a vertical touch slide in FRAME's client: a down starts it; a move
// answers true with DY, the step since the last contact. LAST_Y keeps the
// last contact's y.
inline bool followSlide(const wl::TouchContact& c, HWND frame, int& lastY, int& dy)
{
    POINT p = c.screen;
    ScreenToClient(frame, &p);
    if (c.phase == wl::TouchContact::Down)
        lastY = p.y;
    if (c.phase != wl::TouchContact::Move)
        return false;
    dy = p.y - lastY;
    lastY = p.y;
    return true;
}

} // namespace hvn
