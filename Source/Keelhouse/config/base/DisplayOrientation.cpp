/*
 * Reads the display orientation, or a test's replacement query, and fits a reported orientation to
 * the screen's shape.
 */
#include "DisplayOrientation.h"

namespace {

DisplayOrientationQuery gQuery = nullptr;

} // namespace

bool queryDisplayOrientation(DWORD& orientation)
{
    if (gQuery)
        return gQuery(orientation);
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return false;
    orientation = mode.dmDisplayOrientation;
    return true;
}

int layoutOrientation(int reported, int cx, int cy)
{
    if (reported < 0 || reported > 3 || cx == cy)
        return reported;
    bool portraitScreen = cx < cy;
    bool portraitTurn = reported % 2 == 1;
    // Example: a reported 0 on a 1080 by 1920 screen is portrait-shaped but not a portrait turn,
    // so it becomes 1. A reported 3 on 1920 by 1080 becomes 0.
    return portraitScreen == portraitTurn ? reported : (reported + 1) % 4;
}

void setDisplayOrientationQueryForTest(DisplayOrientationQuery query)
{
    gQuery = query;
}
