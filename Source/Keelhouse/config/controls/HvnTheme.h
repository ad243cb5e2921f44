// The two themes of the configuration screen's own controls, and the small
// drawing helpers they share (GDI+ shapes, GDI text, click listeners).
#pragma once

#include "WlGdi.h"

#include <string>
#include <vector>

namespace hvn {

const COLORREF BACKGROUND_LIGHT = 0xE3E3E3;
const COLORREF BACKGROUND_DARK = 0x1D1814;
const COLORREF SELECTION_DARK = 0x00FFFF;
const COLORREF SELECTION_NOT_PROGRAMMABLE = 0xD7C3B5;

inline bool isLight(int themeMode)
{
    return themeMode == 1;
}
inline COLORREF background(int themeMode)
{
    return isLight(themeMode) ? BACKGROUND_LIGHT : BACKGROUND_DARK;
}
// Text, circles and outlines on the background.
inline COLORREF foreground(int themeMode)
{
    return isLight(themeMode) ? 0x000000 : 0xFFFFFF;
}

// The button colours: push buttons, action buttons, work-environment buttons.
struct ButtonColors {
    COLORREF normal;
    COLORREF pressed;
    COLORREF hover;
    COLORREF text;
};
inline ButtonColors buttonColors(int themeMode)
{
    return isLight(themeMode) ? ButtonColors{0xCCCCCC, 0x999999, 0x7A7A7A, 0x000000}
                              : ButtonColors{0x333333, 0x666666, 0x858585, 0xFFFFFF};
}

// An opaque GDI+ colour of a COLORREF.
inline Gdiplus::Color argb(COLORREF c)
{
    return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

// Fills CLIENT grown by GROW on every side in COLOR.
inline void fillGrown(Gdiplus::Graphics& g, const RECT& client, int grow, COLORREF color)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    Gdiplus::SolidBrush fill(argb(color));
    g.FillRectangle(&fill, L - grow, T - grow, W + 2 * grow, H + 2 * grow);
}

// A frame of WIDTH pixels in COLOR along CLIENT's edge.
inline void drawFrame(Gdiplus::Graphics& g, const RECT& client, COLORREF color, Gdiplus::REAL width)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    Gdiplus::Pen pen(argb(color), width);
    g.DrawRectangle(&pen, L, T, W - 1, H - 1);
}

// A font of the screen's face at HEIGHT pixels.
HFONT createFont(int height, int weight);

// Draws TEXT in TARGET: measured with CALC_FLAGS (DT_CALCRECT among them),
// centred vertically by shrinking the rectangle, drawn with DRAW_FLAGS.
// USE_SMALLER: the shrink uses the smaller of the target and measured heights.
void drawText(HDC dc, const std::wstring& text, RECT target, int height, int weight, COLORREF color,
              UINT calcFlags, UINT drawFlags, bool useSmaller = false);

// The text and font height that show TEXT on one line of WIDTH: the whole
// text at HEIGHT or the largest smaller height down to MIN_HEIGHT at which it
// fits; else the text cut after a whole character with "..." at MIN_HEIGHT,
// followed by its last KEEP_WORDS words when that still fits. Measured on the
// pixels the line draws (its ink leaves the right side at least as much room
// as its left bearing), as drawLine draws it.
struct FittedLine {
    std::wstring text; // as it reads, "..." included
    int height;
    std::wstring head; // drawn before the ellipsis (all of it when not cut)
    std::wstring tail; // drawn after it
    bool cut;
};
FittedLine fitLine(HDC dc, const std::wstring& text, int width, int height, int minHeight, int weight,
                   int keepWords = 0);

// Draws a fitted LINE from TARGET's left, vertically centred.
void drawLine(HDC dc, const FittedLine& line, const RECT& target, int weight, COLORREF color);

// Where drawLine inks LINE in TARGET: the columns it draws, the rows of its
// font's cell. Empty for an empty line.
RECT lineInkBox(HDC dc, const FittedLine& line, const RECT& target, int weight);

// Draws TEXT on one line in TARGET, vertically centred, as fitLine fits it.
void drawFittedLine(HDC dc, const std::wstring& text, const RECT& target, int height, int minHeight, int weight,
                    COLORREF color);

// Draws TEXT from (X, Y) in a font of HEIGHT and WEIGHT, on a transparent background.
void textOut(HDC dc, int x, int y, const std::wstring& text, int height, int weight, COLORREF color);

// A click listener: a callback and its context, called in the order added.
struct ClickListener {
    void (*callback)(void* context);
    void* context;
};
inline void notifyAll(const std::vector<ClickListener>& listeners)
{
    // A copy: a callback may add listeners.
    std::vector<ClickListener> copy = listeners;
    for (const ClickListener& l : copy)
        if (l.callback)
            l.callback(l.context);
}

} // namespace hvn
