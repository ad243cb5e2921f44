/*
 * Implements the shared press and hover logic. Moves feed the press tracker and start leave
 * tracking, and WM_MOUSELEAVE returns the control to its resting state. The press helpers set the
 * pressed state, with or without capture, and each helper that changes m_state repaints.
 */
#include "HvnPressableControl.h"

HvnPressableControl::HvnPressableControl()
    : m_state(STATE_NORMAL), m_tracking(FALSE), m_selected(FALSE), m_moved(FALSE)
{
}

LRESULT HvnPressableControl::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_MOUSELEAVE)
        leaveHover();
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnPressableControl::trackHover(LPARAM lParam)
{
    m_press.move(wl::inClient(m_hwnd, lParam));
    // Leave tracking is asked for once per entry. m_tracking holds what trackMouseLeave reported,
    // so a failed request is tried again on the next move.
    if (!m_tracking) {
        m_tracking = wl::trackMouseLeave(m_hwnd);
        m_state = STATE_HOVER;
        wl::repaint(m_hwnd);
    }
}

void HvnPressableControl::leaveHover()
{
    m_press.leave();
    m_tracking = FALSE;
    m_state = restingState();
    wl::repaint(m_hwnd);
}

void HvnPressableControl::dropPress()
{
    if (!m_press.armed())
        return;
    m_press.captureLost();
    m_state = restingState();
    wl::repaint(m_hwnd);
}

void HvnPressableControl::press()
{
    m_press.down();
    m_state = STATE_PRESSED;
    wl::repaint(m_hwnd);
}

void HvnPressableControl::pressWithCapture()
{
    m_press.down();
    SetCapture(m_hwnd);
    m_state = STATE_PRESSED;
    m_moved = FALSE;
    wl::repaint(m_hwnd);
}

bool HvnPressableControl::releaseCapturedPress(LPARAM lParam)
{
    bool click = m_press.up(wl::inClient(m_hwnd, lParam));
    if (GetCapture() == m_hwnd)
        ReleaseCapture();
    // A slide during the press cancels the click and shows the normal state.
    if (!m_moved)
        return click;
    m_state = STATE_NORMAL;
    wl::repaint(m_hwnd);
    return false;
}
