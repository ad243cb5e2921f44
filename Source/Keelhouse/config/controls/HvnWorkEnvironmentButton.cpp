/*
 * Draws one work-environment selector button and reports its clicks. HvnPressableControl moves
 * m_state between normal, hover and pressed on moves, downs and capture loss. Button-up here
 * passes a click to the listeners through releaseThenNotify, and the owning layer's setSelected
 * later sets the selected state. setTheme fills the colours that paint uses: the pressed or normal
 * fill, then a thick frame when selected or a thin frame when hovered, and a bold caption scaled
 * to the button's height.
 */
#include "HvnWorkEnvironmentButton.h"

HvnWorkEnvironmentButton::HvnWorkEnvironmentButton()
    : m_fontHeight(0), themeMode(0), m_normalColor(0), m_pressedColor(0), m_hoverFrameColor(0),
      m_selectedFrameColor(0), m_textColor(0)
{
    // Gives the colours values before create; mode 0 takes the dark colours, because only mode 1
    // is light.
    setTheme(0);
}

bool HvnWorkEnvironmentButton::create(HWND parent, UINT id, const RECT& rect, const std::wstring& caption,
                                      int textHeight)
{
    m_caption = caption;
    // paint replaces this with half the client height each time it draws a caption.
    m_fontHeight = textHeight;
    // Owner-drawn: with common controls 6 the style number of a static
    // (0x10D) would make a "Button" a split button with its own drop-down part.
    return createTouchButton(WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, parent, id,
                             L"HvnWorkEnvironmentButton::create CreateEx fail, GetLastError=%d",
                             L"HvnWorkEnvironmentButton::create RegisterTouchWindow fail, GetLastError=%d");
}

void HvnWorkEnvironmentButton::setTheme(int mode)
{
    themeMode = mode;
    hvn::ButtonColors c = hvn::buttonColors(mode);
    m_normalColor = c.normal;
    m_pressedColor = c.pressed;
    m_hoverFrameColor = c.hover;
    m_textColor = c.text;
    m_selectedFrameColor = hvn::isLight(mode) ? 0x000000 : hvn::SELECTION_DARK;
}

LRESULT HvnWorkEnvironmentButton::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        trackHover(lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        press();
        break;
    case WM_LBUTTONUP: {
        // A selected button pressed again notifies again; the state stays
        // pressed until the layer marks the selection.
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        // A press that slid off, or otherwise ends without a click, goes straight back to selected
        // or normal instead of staying pressed.
        if (!click && m_state == STATE_PRESSED) {
            m_state = restingState();
            wl::repaint(m_hwnd);
        }
        return releaseThenNotify(click, m_clickListeners, msg, wParam, lParam);
    }
    case WM_CAPTURECHANGED:
        // Lost capture returns to the resting look, so a message box opened during a press leaves
        // no pressed button behind.
        dropPress();
        break;
    default:
        break;
    }
    // The base procedure handles WM_MOUSELEAVE.
    return HvnPressableControl::windowProc(msg, wParam, lParam);
}

void HvnWorkEnvironmentButton::paint(HDC dc, const RECT& client)
{
    int H = client.bottom - client.top;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        hvn::fillGrown(g, client, 1, m_state == STATE_PRESSED ? m_pressedColor : m_normalColor);
        if (m_state == STATE_SELECTED)
            hvn::drawFrame(g, client, m_selectedFrameColor, 12.0f);
        else if (m_state == STATE_HOVER)
            hvn::drawFrame(g, client, m_hoverFrameColor, 4.0f);
    }
    if (!m_caption.empty()) {
        // Worked example: H = 40 gives a 20-pixel bold font drawn at x = 13, y = 10, so its cell
        // sits centred in the height.
        int F = static_cast<int>(H * 0.5);
        m_fontHeight = F;
        hvn::textOut(dc, F / 2 + 3, (H - F) / 2, m_caption, F, FW_BOLD, m_textColor);
    }
}
