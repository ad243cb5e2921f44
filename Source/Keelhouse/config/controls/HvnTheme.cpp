#include "HvnTheme.h"

namespace hvn {

HFONT createFont(int height, int weight)
{
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"MS Shell Dlg 2");
}

namespace {

// A font, a transparent background and a text colour selected into a DC
// while it lives.
class TextLook {
public:
    TextLook(HDC dc, int height, int weight, COLORREF color)
        : m_dc(dc), m_font(createFont(height, weight)), m_sel(dc, m_font.get()), m_oldMode(SetBkMode(dc, TRANSPARENT)),
          m_oldColor(SetTextColor(dc, color))
    {
    }
    ~TextLook()
    {
        SetTextColor(m_dc, m_oldColor);
        SetBkMode(m_dc, m_oldMode);
    }
    TextLook(const TextLook&) = delete;
    TextLook& operator=(const TextLook&) = delete;

private:
    HDC m_dc;
    wl::Font m_font;
    wl::Selection m_sel;
    int m_oldMode;
    COLORREF m_oldColor;
};

} // namespace

void drawText(HDC dc, const std::wstring& text, RECT target, int height, int weight, COLORREF color, UINT calcFlags,
              UINT drawFlags, bool useSmaller)
{
    if (text.empty())
        return;
    TextLook look(dc, height, weight, color);
    RECT measured = target;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, calcFlags);
    int targetHeight = target.bottom - target.top;
    int textHeight = measured.bottom - measured.top;
    if (useSmaller && targetHeight < textHeight)
        textHeight = targetHeight;
    int shrink = (targetHeight - textHeight) / 2;
    target.top += shrink;
    target.bottom -= shrink;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &target, drawFlags);
}

namespace {

int lineWidth(HDC dc, const std::wstring& text, int height, int weight)
{
    wl::Font font(createFont(height, weight));
    wl::Selection sel(dc, font.get());
    // Measured as it is drawn: the extent of the characters alone misses
    // the overhang of small bold letters.
    RECT r = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return r.right - r.left;
}

} // namespace

FittedLine fitLine(HDC dc, const std::wstring& text, int width, int height, int minHeight, int weight)
{
    if (minHeight > height)
        minHeight = height;
    for (int h = height; h >= minHeight; --h)
        if (lineWidth(dc, text, h, weight) <= width)
            return {text, h};
    // The longest start that fits with the ellipsis, never a blank before it.
    std::wstring cut = text;
    while (!cut.empty()) {
        cut.pop_back();
        while (!cut.empty() && cut.back() == L' ')
            cut.pop_back();
        if (lineWidth(dc, cut + L"...", minHeight, weight) <= width)
            break;
    }
    return {cut + L"...", minHeight};
}

void drawFittedLine(HDC dc, const std::wstring& text, const RECT& target, int height, int minHeight, int weight,
                    COLORREF color)
{
    if (text.empty())
        return;
    FittedLine line = fitLine(dc, text, target.right - target.left, height, minHeight, weight);
    TextLook look(dc, line.height, weight, color);
    RECT r = target;
    DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_NOCLIP);
}

void textOut(HDC dc, int x, int y, const std::wstring& text, int height, int weight, COLORREF color)
{
    TextLook look(dc, height, weight, color);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

} // namespace hvn
