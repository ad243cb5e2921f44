/*
 * Implements the themed push button. setColors fills the colour fields, pointer messages move the
 * visual state through the pressable base, and paint draws the fill, the hover frame and the
 * caption for that state. A click is reported only after the default processing of WM_LBUTTONUP
 * has run, through the click listeners.
 */
#include "HvnButton.h"

HvnButton::HvnButton()
    : m_normalColor(0), m_pressedColor(0), m_fontHeight(0), m_textColor(0xFFFFFF), m_hoverFrameColor(0)
{
}

bool HvnButton::create(HWND parent, UINT id, const RECT& rect, DWORD style)
{
    // Both texts are log formats that receive GetLastError. The window's own text stays empty
    // because the caption is drawn from m_caption.
    return createTouchButton(style, rect, parent, id, L"HvnButton::create CButton::Create fail GetLastError=%d",
                             L"HvnButton::create RegisterTouchWindow fail GetLastError=%d");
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
    switch (msg) {
    case WM_MOUSEMOVE:
        trackHover(lParam);
        // Only while a press is armed does a move choose between pressed and normal, so sliding
        // off a held button shows it released.
        if (m_press.armed())
            m_state = m_press.pressed() ? STATE_PRESSED : STATE_NORMAL;
        wl::repaint(m_hwnd);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press();
        break;
    case WM_LBUTTONUP: {
        // The tracker decides the click from whether the release point lies in the client. The
        // state drops to normal and repaints either way.
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        if (m_state == STATE_PRESSED)
            m_state = STATE_NORMAL;
        wl::repaint(m_hwnd);
        return releaseThenNotify(click, m_clickListeners, msg, wParam, lParam);
    }
    case WM_CAPTURECHANGED:
        dropPress();
        break;
    default:
        break;
    }
    return HvnPressableControl::windowProc(msg, wParam, lParam);
}

void HvnButton::paint(HDC dc, const RECT& client)
{
    int H = client.bottom - client.top;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        hvn::fillGrown(g, client, 2, m_state == STATE_PRESSED ? m_pressedColor : m_normalColor);
        if (m_state == STATE_HOVER)
            hvn::drawFrame(g, client, m_hoverFrameColor, 4.0f);
    }
    if (!m_caption.empty()) {
        // The font is half the client height: a 40-pixel-high button gets a 20-pixel font.
        m_fontHeight = static_cast<int>(H * 0.5);
        hvn::drawText(dc, m_caption, client, m_fontHeight, FW_BOLD, m_textColor,
                      DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT,
                      DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
}
