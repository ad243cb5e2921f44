/*
 * Draws one radio choice and turns taps on it into click notices. Down, move, up and capture loss
 * feed the press tracker. On button-up, the tracker's answer goes to releaseThenNotify with the
 * listeners. Painting fills the background, draws a circle sized from the text height, adds the
 * dot when m_checked is set, and writes the caption to the right of the circle.
 */
#include "HvnRadioButton.h"

HvnRadioButton::HvnRadioButton() : m_backgroundColor(0), m_foregroundColor(0), m_textHeight(0), m_checked(FALSE) {}

bool HvnRadioButton::Create(const std::wstring& caption, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_caption = caption;
    return createTouchButton(style, rect, parent, id, L"HvnRadioButton::Create CButton::Create fail GetLastError=%d",
                             L"HvnRadioButton::Create RegisterTouchWindow fail GetLastError=%d");
}

LRESULT HvnRadioButton::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    // A double-click takes the place of the second down of a quick pair, so it arms the press like
    // a plain down.
    case WM_LBUTTONDBLCLK:
        m_press.down();
        break;
    case WM_MOUSEMOVE:
        m_press.move(wl::inClient(m_hwnd, lParam));
        break;
    case WM_LBUTTONUP: {
        // Also when already checked: the editor decides what a second tap means.
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        return releaseThenNotify(click, m_clickListeners, msg, wParam, lParam);
    }
    // A capture taken away, as by a message box, ends the press in the tracker.
    case WM_CAPTURECHANGED:
        m_press.captureLost();
        break;
    default:
        break;
    }
    // Every message except button-up also reaches the base procedure; button-up is finished by
    // releaseThenNotify.
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnRadioButton::paint(HDC dc, const RECT& client)
{
    int H = client.bottom - client.top;
    int t = m_textHeight;
    // Worked example: a text height of 24 gives o = 44 and r = 14. The circle is then 28 pixels
    // wide at x = 1, the dot is 14 wide starting at x = 8, and the caption starts at x = 33. A
    // text height of 3 or less makes r zero or less, so no circle is drawn.
    int o = 2 * t - 4;
    int r = o / 3;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        hvn::fillGrown(g, client, 2, m_backgroundColor);
        if (r > 0) {
            Gdiplus::Pen pen(hvn::argb(m_foregroundColor), 2.0f);
            g.DrawArc(&pen, 1, H / 2 - r, 2 * r, 2 * r, 0.0f, 360.0f);
            if (m_checked) {
                Gdiplus::SolidBrush dot(hvn::argb(m_foregroundColor));
                g.FillEllipse(&dot, r + 1 - r / 2, H / 2 - r / 2, r, r);
            }
        }
    }
    if (!m_caption.empty()) {
        RECT target = client;
        target.left += 2 * r + 5;
        // The caption wraps by words inside the rectangle. drawText measures it first to centre it
        // vertically, then draws it with an ellipsis where it runs out of room.
        hvn::drawText(dc, m_caption, target, t, FW_NORMAL, m_foregroundColor,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
}
