/*
 * Helpers that pick a layout's rectangle for an orientation index 0 to 3, turn 0-degree points
 * onto the turned screen, and move child windows.
 */
#include "LayerGeometry.h"

#include "CQMXml.h"

bool layoutRect(const UiElementLayout& layout, int orientation, RECT& out)
{
    const RECT* rects[] = {&layout.Rect0, &layout.Rect90, &layout.Rect180, &layout.Rect270};
    if (orientation < 0 || orientation > 3)
        return false;
    out = *rects[orientation];
    return true;
}

bool turnPoint(POINT p, int orientation, int cx, int cy, POINT& out)
{
    switch (orientation) {
    case 0:
        out = p;
        return true;
    case 1:
        out = {cx - p.y, p.x};
        return true;
    case 2:
        out = {cx - p.x, cy - p.y};
        return true;
    case 3:
        out = {p.y, cy - p.x};
        return true;
    default:
        return false;
    }
}

SIZE screenSize()
{
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void moveTo(HWND hwnd, const RECT& rect)
{
    if (hwnd)
        MoveWindow(hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}
