// The primary display's orientation (0 to 3 for 0, 90, 180, 270 degrees).
// Wine always reports 0, so tests replace the query.
#pragma once

#include <windows.h>

// False when the display settings cannot be read.
bool queryDisplayOrientation(DWORD& orientation);

// The orientation to lay the screen out for. Layouts are drawn for a
// landscape panel, so orientations 1 and 3 are the portrait ones. When the
// REPORTED one (0 to 3) does not fit the CX x CY screen's shape (a panel
// whose native mode is portrait reports 0 when upright, and Wine always
// does), the shape wins: a quarter turn further, so 0 and 2 still turn the
// picture opposite ways. Any other value (-1 for a failed read) and a square
// screen keep the reported one.
int layoutOrientation(int reported, int cx, int cy);

using DisplayOrientationQuery = bool (*)(DWORD& orientation);
void setDisplayOrientationQueryForTest(DisplayOrientationQuery query);
