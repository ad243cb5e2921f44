/*
 * An owner-drawn touch button for a work environment, showing one of four looks: normal, hover,
 * pressed and selected. windowProc moves m_state as mouse messages arrive and repaints, while
 * m_press decides whether a release is a click; listeners are told after default handling.
 * setTheme picks the fill, frame and text colours for a theme mode. paint fills the button, frames
 * it when hovered or selected, and writes the caption in bold at half the button's height.
 */
#include "HvnWorkEnvironmentButton.h"

#include "CHVLog.h"

HvnWorkEnvironmentButton::HvnWorkEnvironmentButton()
    : m_state(0), m_fontHeight(0), m_tracking(FALSE), m_selected(FALSE), themeMode(0), m_normalColor(0),
      m_pressedColor(0), m_hoverFrameColor(0), m_selectedFrameColor(0), m_textColor(0)
{
    // Setting the theme here means the colours are valid before create or the first paint.
    setTheme(0);
}

bool HvnWorkEnvironmentButton::create(HWND parent, UINT id, const RECT& rect, const std::wstring& caption,
                                      int textHeight)
{
    m_caption = caption;
    m_fontHeight = textHeight;
    // Owner-drawn: with common controls 6 the style number of a static
    // (0x10D) would make a "Button" a split button with its own drop-down part.
    if (!Window::create(0, L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent, id, L"Button")) {
        gLog.log(L"HvnWorkEnvironmentButton::create CreateEx fail, GetLastError=%d", GetLastError());
        return false;
    }
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnWorkEnvironmentButton::create RegisterTouchWindow fail, GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

void HvnWorkEnvironmentButton::setTheme(int mode)
{
    themeMode = mode;
    hvn::ButtonColors c = hvn::buttonColors(mode);
    m_normalColor = c.normal;
    m_pressedColor = c.pressed;
    m_hoverFrameColor = c.hover;
    m_textColor = c.text;
    // The selected frame is black in light themes and SELECTION_DARK otherwise.
    m_selectedFrameColor = hvn::isLight(mode) ? 0x000000 : hvn::SELECTION_DARK;
}

LRESULT HvnWorkEnvironmentButton::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    if (handlePaint(msg, wParam, lParam, r))
        return r;
    switch (msg) {
    case WM_MOUSEMOVE:
        m_press.move(wl::inClient(m_hwnd, lParam));
        // Only the first move after entering asks for a leave notice and shows hover. m_tracking
        // takes the request's result, so a failed request is retried on the next move.
        if (!m_tracking) {
            m_tracking = wl::trackMouseLeave(m_hwnd);
            m_state = STATE_HOVER;
            wl::repaint(m_hwnd);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_press.down();
        m_state = STATE_PRESSED;
        wl::repaint(m_hwnd);
        break;
    case WM_LBUTTONUP: {
        // A selected button pressed again notifies again; the state stays
        // pressed until the layer marks the selection.
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        // When a release is not a click, the pressed look is dropped at once and goes back to
        // selected or normal.
        if (!click && m_state == STATE_PRESSED) {
            m_state = m_selected ? STATE_SELECTED : STATE_NORMAL;
            wl::repaint(m_hwnd);
        }
        r = defaultProc(msg, wParam, lParam);
        if (click)
            hvn::notifyAll(m_clickListeners);
        return r;
    }
    case WM_CAPTURECHANGED:
        // Only a press still armed is cancelled when capture goes, so other capture changes leave
        // hover and selection alone.
        if (m_press.armed()) {
            m_press.captureLost();
            m_state = m_selected ? STATE_SELECTED : STATE_NORMAL;
            wl::repaint(m_hwnd);
        }
        break;
    case WM_MOUSELEAVE:
        m_press.leave();
        // Clearing m_tracking lets the next move ask for a leave notice again.
        m_tracking = FALSE;
        m_state = m_selected ? STATE_SELECTED : STATE_NORMAL;
        wl::repaint(m_hwnd);
        break;
    case WM_TOUCH:
        return handleTouch(wParam, lParam);
    default:
        break;
    }
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnWorkEnvironmentButton::paint(HDC dc, const RECT& client)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush fill(hvn::argb(m_state == STATE_PRESSED ? m_pressedColor : m_normalColor));
        g.FillRectangle(&fill, L - 1, T - 1, W + 2, H + 2);
        if (m_state == STATE_SELECTED || m_state == STATE_HOVER) {
            bool selected = m_state == STATE_SELECTED;
            // The GDI+ pen is centred on the rectangle's edges. Half of the 12-px selected frame,
            // or of the 4-px hover frame, lies outside them.
            Gdiplus::Pen pen(hvn::argb(selected ? m_selectedFrameColor : m_hoverFrameColor), selected ? 12.0f : 4.0f);
            g.DrawRectangle(&pen, L, T, W - 1, H - 1);
        }
    }
    if (!m_caption.empty()) {
        // The font height follows the button's height and replaces the value passed to create.
        // When H is 60, F is 30 and the text starts at (18, 15), which centres the 30-px cell
        // vertically.
        int F = static_cast<int>(H * 0.5);
        m_fontHeight = F;
        wl::Font font(hvn::createFont(F, FW_BOLD));
        wl::Selection sel(dc, font.get());
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColor = SetTextColor(dc, m_textColor);
        TextOutW(dc, F / 2 + 3, (H - F) / 2, m_caption.c_str(), static_cast<int>(m_caption.size()));
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
    }
}
