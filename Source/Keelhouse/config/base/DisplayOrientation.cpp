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

void setDisplayOrientationQueryForTest(DisplayOrientationQuery query)
{
    gQuery = query;
}
