// Press and hover of a control as a plain state machine: the window only
// translates its mouse (and touch) messages into these events.
#pragma once

#include <windows.h>

namespace wl {

class PressTracker {
public:
    // A press inside the control (the window captures the mouse).
    void down() { m_armed = m_inside = m_hot = true; }
    void move(bool inside)
    {
        m_hot = inside;
        if (m_armed)
            m_inside = inside;
    }
    // The release: true is a click, a press and a release both inside.
    bool up(bool inside)
    {
        bool click = m_armed && inside;
        m_armed = m_inside = false;
        m_hot = inside;
        return click;
    }
    // Someone else took the capture (a message box, a menu): no click follows.
    void captureLost() { m_armed = m_inside = false; }
    void leave()
    {
        m_hot = false;
        if (m_armed)
            m_inside = false;
    }

    bool hot() const { return m_hot; }
    // Pressed and the pointer still on the control.
    bool pressed() const { return m_armed && m_inside; }
    // A press is under way (the pointer may be elsewhere).
    bool armed() const { return m_armed; }

private:
    bool m_armed = false;
    bool m_inside = false;
    bool m_hot = false;
};

// Asks for one WM_MOUSELEAVE; true when it is armed.
inline bool trackMouseLeave(HWND hwnd)
{
    TRACKMOUSEEVENT t = {};
    t.cbSize = sizeof t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = hwnd;
    t.dwHoverTime = HOVER_DEFAULT;
    return TrackMouseEvent(&t) != FALSE;
}

// Whether a client point lies in the client area.
inline bool inClient(HWND hwnd, LPARAM lParam)
{
    RECT r;
    GetClientRect(hwnd, &r);
    POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return PtInRect(&r, p) != FALSE;
}

} // namespace wl
