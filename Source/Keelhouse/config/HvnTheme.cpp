/*
 * Shared text helpers for the owner-drawn controls. createFont returns a new HFONT of one fixed
 * face. drawText measures the text with calcFlags, then draws it with drawFlags, centred
 * vertically on the measured height.
 */
#include "HvnTheme.h"

namespace hvn {

HFONT createFont(int height, int weight)
{
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"MS Shell Dlg 2");
}

void drawText(HDC dc, const std::wstring& text, RECT target, int height, int weight, COLORREF color, UINT calcFlags,
              UINT drawFlags, bool useSmaller)
{
    if (text.empty())
        return;
    wl::Font font(createFont(height, weight));
    wl::Selection sel(dc, font.get());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, color);
    RECT measured = target;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, calcFlags);
    int targetHeight = target.bottom - target.top;
    int textHeight = measured.bottom - measured.top;
    if (useSmaller && targetHeight < textHeight)
        textHeight = targetHeight;
    // If the target is 40 high and the text measures 16, shrink is 12 and the text is drawn in the
    // middle 16 px. If the text is taller and useSmaller is false, shrink goes negative and the
    // rectangle grows past the target.
    int shrink = (targetHeight - textHeight) / 2;
    target.top += shrink;
    target.bottom -= shrink;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &target, drawFlags);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

} // namespace hvn
