/*
 * Draws a flat button over a subclassed system Button and follows its mouse state. windowProc
 * moves m_state between normal, hover and pressed with the help of m_press, and paint fills with
 * the pressed or normal color and frames the hover state. A release that m_press counts as a click
 * calls the click listeners after the default processing.
 */
#include "HvnButton.h"

#include "CHVLog.h"

HvnButton::HvnButton()
    : m_normalColor(0), m_pressedColor(0), m_fontHeight(0), m_textColor(0xFFFFFF), m_hoverFrameColor(0), m_state(0),
      m_tracking(FALSE)
{
}

bool HvnButton::create(HWND parent, UINT id, const RECT& rect, DWORD style)
{
    // The window is a system Button sized from RECT. A failure to register it for touch also
    // returns false, with the window already made.
    if (!Window::create(0, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id,
                        L"Button")) {
        gLog.log(L"HvnButton::create CButton::Create fail GetLastError=%d", GetLastError());
        return false;
    }
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnButton::create RegisterTouchWindow fail GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

void HvnButton::setColors(const hvn::ButtonColors& c)
{
    m_normalColor = c.normal;
    m_pressedColor = c.pressed;
    m_hoverFrameColor = c.hover;
    m_textColor = c.text;
}

LRESULT HvnButton::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    // Paint messages are answered here and never reach the state switch below.
    if (handlePaint(msg, wParam, lParam, r))
        return r;
    switch (msg) {
    case WM_MOUSEMOVE:
        m_press.move(wl::inClient(m_hwnd, lParam));
        if (!m_tracking) {
            m_tracking = wl::trackMouseLeave(m_hwnd);
            m_state = STATE_HOVER;
        }
        // While a press is armed, the state follows m_press: moving off the button shows it
        // normal, and moving back on shows it pressed.
        if (m_press.armed())
            m_state = m_press.pressed() ? STATE_PRESSED : STATE_NORMAL;
        wl::repaint(m_hwnd);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_press.down();
        m_state = STATE_PRESSED;
        wl::repaint(m_hwnd);
        break;
    case WM_LBUTTONUP: {
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        if (m_state == STATE_PRESSED)
            m_state = STATE_NORMAL;
        wl::repaint(m_hwnd);
        // The system's part releases the capture; listeners run after it.
        r = defaultProc(msg, wParam, lParam);
        if (click)
            hvn::notifyAll(m_clickListeners);
        // Returning here keeps the message from being passed on a second time through
        // HvnControl::windowProc.
        return r;
    }
    case WM_CAPTURECHANGED:
        // Only a capture lost during a press resets the button; other capture changes leave the
        // state alone.
        if (m_press.armed()) {
            m_press.captureLost();
            m_state = STATE_NORMAL;
            wl::repaint(m_hwnd);
        }
        break;
    case WM_MOUSELEAVE:
        m_press.leave();
        m_state = STATE_NORMAL;
        m_tracking = FALSE;
        wl::repaint(m_hwnd);
        break;
    case WM_TOUCH:
        return handleTouch(wParam, lParam);
    default:
        break;
    }
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnButton::paint(HDC dc, const RECT& client)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush fill(hvn::argb(m_state == STATE_PRESSED ? m_pressedColor : m_normalColor));
        // The fill covers 2 pixels beyond each edge of the client rectangle; for example, a 100x40
        // client is filled from -2,-2 over 104x44.
        g.FillRectangle(&fill, L - 2, T - 2, W + 4, H + 4);
        if (m_state == STATE_HOVER) {
            Gdiplus::Pen pen(hvn::argb(m_hoverFrameColor), 4.0f);
            g.DrawRectangle(&pen, L, T, W - 1, H - 1);
        }
    }
    if (!m_caption.empty()) {
        // The caption's font is half the button's height, for example 20 for a 40-pixel button.
        // The first flag set holds DT_CALCRECT, which only measures; the second draws and ends
        // overlong text with an ellipsis.
        m_fontHeight = static_cast<int>(H * 0.5);
        hvn::drawText(dc, m_caption, client, m_fontHeight, FW_BOLD, m_textColor,
                      DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT,
                      DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
}
