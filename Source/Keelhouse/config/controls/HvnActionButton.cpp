/*
 * Stores the theme mode, then applies that theme's button colours.
 */
#include "HvnActionButton.h"

bool HvnActionButtonBase::setTheme(int themeMode)
{
    m_themeMode = themeMode;
    setColors(hvn::buttonColors(themeMode));
    return true;
}
