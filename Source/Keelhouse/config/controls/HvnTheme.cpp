#include "HvnTheme.h"

#include <algorithm>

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

const UINT LINE_FLAGS = DT_SINGLELINE | DT_LEFT | DT_NOPREFIX | DT_NOCLIP;

// The columns TEXT inks when drawn from x = 0: [left, right). Read from the
// drawn pixels, because small fonts can be drawn wider than
// GetTextExtentPoint32W and DT_CALCRECT measure them.
struct Ink {
    int left;
    int right;
};

Ink drawnInk(HDC like, const std::wstring& text, int height, int weight)
{
    if (text.empty())
        return {0, 0};
    int n = static_cast<int>(text.size());
    wl::MemoryDc dc(like);
    wl::Font font(createFont(height, weight));
    wl::Selection selFont(dc.get(), font.get());
    RECT calc = {0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), n, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    // Room for a line drawn twice as wide as measured, and for overhangs.
    int pad = height + 2;
    int w = 2 * pad + 2 * (calc.right - calc.left);
    int h = 2 * pad + (calc.bottom - calc.top);
    void* p = nullptr;
    wl::Bitmap bmp = wl::dibSection(like, w, h, &p);
    if (!p)
        return {0, calc.right - calc.left};
    DWORD* bits = static_cast<DWORD*>(p);
    for (int i = 0; i < w * h; ++i)
        bits[i] = 0xFFFFFF;
    wl::Selection selBmp(dc.get(), bmp.get());
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), 0x000000);
    RECT r = {pad, pad, w, h};
    DrawTextW(dc.get(), text.c_str(), n, &r, LINE_FLAGS);
    GdiFlush();
    int left = w, right = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((bits[y * w + x] & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < 0)
        return {0, 0};
    return {left - pad, right + 1 - pad};
}

// Splits TEXT into its start and its last KEEP_WORDS words (with the blank
// before them); no words are kept when TEXT has no more than that.
void splitTail(const std::wstring& text, int keepWords, std::wstring& head, std::wstring& tail)
{
    head = text;
    tail.clear();
    size_t at = text.size();
    for (int i = 0; i < keepWords; ++i) {
        size_t blank = at == 0 ? std::wstring::npos : text.find_last_of(L' ', at - 1);
        if (blank == std::wstring::npos || blank == 0)
            return;
        at = blank;
    }
    if (at < text.size()) {
        head = text.substr(0, at);
        tail = text.substr(at);
    }
}

} // namespace

namespace {

// The side of one dot of the ellipsis, and the room between two.
int dotSize(int height)
{
    return std::max(1, (height + 3) / 7);
}

// Where a line's parts go, from x = 0: the dots (when cut) and the tail
// after them; the ink's first and last column + 1.
struct LineLayout {
    int dotsX;
    int tailX;
    int left;
    int right;
};

LineLayout layoutLine(HDC like, const FittedLine& line, int weight)
{
    Ink head = drawnInk(like, line.head, line.height, weight);
    if (!line.cut)
        return {0, 0, head.left, head.right};
    int d = dotSize(line.height);
    int dotsX = line.head.empty() ? 0 : head.right + d;
    int tailX = dotsX + 5 * d;
    Ink tail = drawnInk(like, line.tail, line.height, weight);
    int left = line.head.empty() ? dotsX : head.left;
    int right = line.tail.empty() ? tailX : tailX + tail.right;
    return {dotsX, tailX, left, right};
}

FittedLine cutLine(const std::wstring& head, const std::wstring& tail, int height)
{
    return {head + L"..." + tail, height, head, tail, true};
}

} // namespace

FittedLine fitLine(HDC dc, const std::wstring& text, int width, int height, int minHeight, int weight, int keepWords)
{
    if (minHeight > height)
        minHeight = height;
    // Fits when the ink leaves at least its left bearing free on the right.
    auto fits = [&](const FittedLine& line) {
        LineLayout l = layoutLine(dc, line, weight);
        return l.right + std::max(0, l.left) <= width;
    };
    for (int h = height; h >= minHeight; --h) {
        FittedLine whole = {text, h, text, std::wstring(), false};
        if (fits(whole))
            return whole;
    }
    std::wstring head, tail;
    splitTail(text, keepWords, head, tail);
    // The longest start that fits with the ellipsis, never a blank before it.
    std::wstring cut = head;
    while (!cut.empty()) {
        cut.pop_back();
        while (!cut.empty() && cut.back() == L' ')
            cut.pop_back();
        FittedLine line = cutLine(cut, tail, minHeight);
        if (fits(line))
            return line;
    }
    if (!tail.empty())
        return fitLine(dc, text, width, height, minHeight, weight, 0);
    return cutLine(std::wstring(), std::wstring(), minHeight);
}

void drawLine(HDC dc, const FittedLine& line, const RECT& target, int weight, COLORREF color)
{
    if (line.text.empty())
        return;
    LineLayout l = layoutLine(dc, line, weight);
    TextLook look(dc, line.height, weight, color);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    int top = target.top + (target.bottom - target.top - tm.tmHeight) / 2;
    RECT r = {target.left, top, target.right, top + tm.tmHeight};
    DrawTextW(dc, line.head.c_str(), static_cast<int>(line.head.size()), &r, LINE_FLAGS);
    if (!line.cut)
        return;
    // The ellipsis is drawn, not written: small fonts can draw '.' as nothing.
    int d = dotSize(line.height);
    wl::Brush dot(CreateSolidBrush(color));
    for (int i = 0; i < 3; ++i) {
        int x = target.left + l.dotsX + 2 * d * i;
        RECT rd = {x, top + tm.tmAscent - d, x + d, top + tm.tmAscent};
        FillRect(dc, &rd, dot.get());
    }
    RECT rt = {target.left + l.tailX, top, target.right, top + tm.tmHeight};
    DrawTextW(dc, line.tail.c_str(), static_cast<int>(line.tail.size()), &rt, LINE_FLAGS);
}

RECT lineInkBox(HDC dc, const FittedLine& line, const RECT& target, int weight)
{
    if (line.text.empty())
        return RECT{};
    LineLayout l = layoutLine(dc, line, weight);
    TextLook look(dc, line.height, weight, 0);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    int top = target.top + (target.bottom - target.top - tm.tmHeight) / 2;
    return {target.left + l.left, top, target.left + l.right, top + tm.tmHeight};
}

void textOut(HDC dc, int x, int y, const std::wstring& text, int height, int weight, COLORREF color)
{
    TextLook look(dc, height, weight, color);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

} // namespace hvn
