// The primary display's orientation (0 to 3 for 0, 90, 180, 270 degrees).
// Wine always reports 0, so tests replace the query.
#pragma once

#include <windows.h>

// False when the display settings cannot be read.
bool queryDisplayOrientation(DWORD& orientation);

using DisplayOrientationQuery = bool (*)(DWORD& orientation);
void setDisplayOrientationQueryForTest(DisplayOrientationQuery query);
