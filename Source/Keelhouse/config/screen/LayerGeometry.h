// Places of the screen's elements for the display orientation: layouts give
// "Rect0" to "Rect270", or only the 0-degree geometry, which is turned with
// the screen size of the current orientation.
#pragma once

#include <windows.h>

struct UiElementLayout;

// The layout's rectangle for ORIENTATION (0..3); false for another value.
bool layoutRect(const UiElementLayout& layout, int orientation, RECT& out);
// The 0-degree point P turned for ORIENTATION on a CX x CY screen.
bool turnPoint(POINT p, int orientation, int cx, int cy, POINT& out);
// The current screen size (of the already turned screen).
SIZE screenSize();
// Moves a child to RECT (screen pixels of the full-screen dialog), repainted.
void moveTo(HWND hwnd, const RECT& rect);
