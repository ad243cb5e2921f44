/*
 * Routes each brightness request to the power-scheme control when isPowerSettingAccess reports
 * read and write access, and otherwise to the WMI control's shared instance. That check reads the
 * active scheme and runs three access checks before the chosen path reads the scheme again.
 */
#include "HvnSmartBrightnessControl.h"

#include "HvnBrightnessControl.h"
#include "HvnWmiBrightnessControl.h"

bool HvnSmartBrightnessControl::ajustBrightness(int step, DWORD* result)
{
    if (HvnBrightnessControl::isPowerSettingAccess())
        return HvnBrightnessControl::ajustBrightness(step, result);
    return HvnWmiBrightnessControl::instance().ajustBrightness(step, result);
}

bool HvnSmartBrightnessControl::setBrightness(DWORD percent)
{
    if (HvnBrightnessControl::isPowerSettingAccess())
        return HvnBrightnessControl::setBrightness(percent);
    return HvnWmiBrightnessControl::instance().setBrightness(percent);
}

bool HvnSmartBrightnessControl::getBrightness(DWORD* brightness)
{
    if (HvnBrightnessControl::isPowerSettingAccess())
        return HvnBrightnessControl::getBrightness(brightness);
    return HvnWmiBrightnessControl::instance().getBrightness(brightness);
}
