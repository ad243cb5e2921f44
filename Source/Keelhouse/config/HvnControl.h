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
    // The paint messages and a reflected WM_DRAWITEM; true when handled.
    bool handlePaint(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool onReflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // WM_TOUCH: the contacts go to onContacts and the message is answered 0;
    // unreadable contacts go to the default processing.
    LRESULT handleTouch(WPARAM wParam, LPARAM lParam);
    virtual void onContacts(const std::vector<wl::TouchContact>&) {}
};
