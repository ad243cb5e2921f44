// What the controls with a hover and a pressed look share: the visual state,
// the press tracker, the leave notice and the selected mark that a leave or
// a lost press returns to.
#pragma once

#include "HvnControl.h"

class HvnPressableControl : public HvnControl {
protected:
    HvnPressableControl();

    // WM_MOUSELEAVE (leaveHover), then the controls' base.
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // A move: the press follows the pointer; the first move inside arms the
    // leave notice and shows the hover look.
    void trackHover(LPARAM lParam);
    // The pointer left: neither pressed nor hot, back to the resting look.
    void leaveHover();
    // A press lost to a capture change (a message box) returns to the resting look.
    void dropPress();
    // Down, the system's part taking the capture: the pressed look.
    void press();
    // Down with the capture taken: the pressed look, no slide yet.
    void pressWithCapture();
    // Up after pressWithCapture, the capture released: true for a click. A
    // touch that slid scrolled instead: no click, and the pressed look goes.
    bool releaseCapturedPress(LPARAM lParam);
    // Selected or normal.
    int restingState() const { return m_selected ? STATE_SELECTED : STATE_NORMAL; }

    int m_state;
    BOOL m_tracking;
    BOOL m_selected;
    BOOL m_moved;
    wl::PressTracker m_press;
};
