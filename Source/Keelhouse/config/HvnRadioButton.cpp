/*
 * A touch-enabled radio button drawn with GDI+. Create makes a plain "Button" window and registers
 * it for touch. windowProc hands painting to paint(), feeds mouse presses, moves and releases into
 * m_press, and tells the click listeners once a release counts as a click. paint draws a ring, a
 * dot inside it while m_checked is set, and the caption to its right.
 */
#include "HvnRadioButton.h"

#include "CHVLog.h"

HvnRadioButton::HvnRadioButton() : m_backgroundColor(0), m_foregroundColor(0), m_textHeight(0), m_checked(FALSE) {}

bool HvnRadioButton::Create(const std::wstring& caption, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_caption = caption;
    if (!Window::create(0, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id,
                        L"Button")) {
        gLog.log(L"HvnRadioButton::Create CButton::Create fail GetLastError=%d", GetLastError());
        return false;
    }
    // A window that cannot take touch makes Create return false, even though the window itself was
    // created.
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnRadioButton::Create RegisterTouchWindow fail GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

LRESULT HvnRadioButton::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    if (handlePaint(msg, wParam, lParam, r))
        return r;
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_press.down();
        break;
    case WM_MOUSEMOVE:
        m_press.move(wl::inClient(m_hwnd, lParam));
        break;
    case WM_LBUTTONUP: {
        // Also when already checked: the editor decides what a second tap means.
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        r = defaultProc(msg, wParam, lParam);
        if (click)
            hvn::notifyAll(m_clickListeners);
        return r;
    }
    case WM_CAPTURECHANGED:
        m_press.captureLost();
        break;
    case WM_TOUCH:
        return handleTouch(wParam, lParam);
    default:
        break;
    }
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnRadioButton::paint(HDC dc, const RECT& client)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    int t = m_textHeight;
    // Circle size comes from the text height. With m_textHeight 16, o is 28 and r is 9, giving an
    // 18-px ring at x=1, centred vertically. The 9-px dot starts at x=6, so it shares the ring's
    // centre. A text height of 3 or less makes r zero, so nothing is drawn.
    int o = 2 * t - 4;
    int r = o / 3;
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush bk(hvn::argb(m_backgroundColor));
        g.FillRectangle(&bk, L - 2, T - 2, W + 4, H + 4);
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
        // The caption starts 5 px past the ring's width. With r = 9 it starts at client.left + 23.
        target.left += 2 * r + 5;
        hvn::drawText(dc, m_caption, target, t, FW_NORMAL, m_foregroundColor,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
}
