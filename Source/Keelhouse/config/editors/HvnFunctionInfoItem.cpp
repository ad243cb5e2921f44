/*
 * Draws one titled row of the function info panel as a "Static" child window: a filled pill on the
 * left carrying the bold title, and an outline open to the left that closes in a rounded right end
 * around the value text. create stores the texts before it makes the window, and setTheme sets the
 * colours that paint uses. Each paint stores the pill and value-area rectangles it worked out in
 * the public members.
 */
#include "HvnFunctionInfoItem.h"

#include "CHVLog.h"

HvnFunctionInfoItem::HvnFunctionInfoItem()
    : m_textHeight(0), m_titleWidth(0), m_rect(), m_showText(TRUE), m_valueRect(), m_pillRect(), m_valueAreaRect(),
      m_owner(nullptr), themeMode(0), m_backgroundColor(0), m_foregroundColor(0), m_titleTextColor(0),
      m_valueTextColor(0)
{
}

bool HvnFunctionInfoItem::create(HWND parent, UINT id, const RECT& rect, const std::wstring& title,
                                 const std::wstring& text, int textHeight)
{
    // The texts are stored before the window exists, so the window's first paint already has them.
    m_title = title;
    m_text = text;
    m_textHeight = textHeight;
    if (!Window::create(0, L"", 0x5000010D, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                        id, L"Static")) {
        gLog.log(L"HvnFunctionInfoItem::create CreateEx fail, szTitle=%s GetLastError=%d", title.c_str(),
                 GetLastError());
        return false;
    }
    return true;
}

bool HvnFunctionInfoItem::setTheme(int mode)
{
    themeMode = mode;
    m_backgroundColor = hvn::background(mode);
    m_foregroundColor = hvn::foreground(mode);
    m_valueTextColor = m_foregroundColor;
    // The title sits on the pill, which is filled in the foreground colour, so it is white in a
    // light theme and black otherwise.
    m_titleTextColor = hvn::isLight(mode) ? 0xFFFFFF : 0x000000;
    return true;
}

namespace {

// The outline's pen, and where its rounded end starts left of the item's
// right edge (the arc's centre less the pen's half width).
const int OUTLINE_WIDTH = 4;
// For a value rect 40 high this gives 20 + 2 + 2 = 24, so valueControlsRight is 24 px left of
// m_valueRect.right.
int roundedEndWidth(int height)
{
    return height / 2 + 2 + OUTLINE_WIDTH / 2;
}

} // namespace

int HvnFunctionInfoItem::valueControlsRight() const
{
    return m_valueRect.right - roundedEndWidth(m_valueRect.bottom - m_valueRect.top);
}

void HvnFunctionInfoItem::paint(HDC dc, const RECT& client)
{
    // Worked example: with L = 0, H = 40 and m_titleWidth = 100, P = 140 and valueLeft = 136, so
    // the outline starts 4 px under the pill and no gap shows between them.
    int L = client.left, T = client.top, R = client.right, H = client.bottom - client.top;
    int B = T + H;
    int P = L + H + m_titleWidth;
    int valueLeft = P < 5 ? P : P - 4;
    m_pillRect = {L, T, P, B};
    m_valueAreaRect = {valueLeft, T, R, B};
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush bk(hvn::argb(m_backgroundColor));
        g.FillRectangle(&bk, L, T, R - L, H);
        Gdiplus::SolidBrush fg(hvn::argb(m_foregroundColor));
        // The pill is a circle of diameter H at the left joined to a rectangle that runs from the
        // circle's centre to P, which gives it a rounded left end.
        g.FillEllipse(&fg, L, T, H, H);
        g.FillRectangle(&fg, L + H / 2, T, P - (L + H / 2), H);
        Gdiplus::Pen pen(hvn::argb(m_foregroundColor), static_cast<Gdiplus::REAL>(OUTLINE_WIDTH));
        // Both lines lie 2 px inside the top and bottom edges, so the 4 px pen stays inside the
        // window. They stop H/2 short of the right edge, where the arc takes over.
        g.DrawLine(&pen, valueLeft, T + 2, R - H / 2, T + 2);
        g.DrawLine(&pen, valueLeft, B - 2, R - H / 2, B - 2);
        // The arc's square is H - 4 wide; at H <= 4 it would be empty or negative, so only the
        // straight lines are drawn.
        if (H > 4)
            g.DrawArc(&pen, R - H, T + 2, H - 4, H - 4, 270.0f, 180.0f);
    }
    if (!m_title.empty()) {
        RECT target = m_pillRect;
        // The title starts past the pill's round left end.
        target.left += H / 2;
        hvn::drawText(dc, m_title, target, m_textHeight, FW_BOLD, m_titleTextColor,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }
    if (m_showText && !m_text.empty()) {
        RECT target = m_valueAreaRect;
        // The value text is indented by one text height and kept clear of the rounded right end.
        target.left += m_textHeight;
        target.right -= H / 2;
        hvn::drawText(dc, m_text, target, m_textHeight, FW_NORMAL, m_valueTextColor,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS,
                      true);
    }
}
