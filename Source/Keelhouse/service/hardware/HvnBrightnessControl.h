// Display brightness through the active power scheme: the AC or DC value of
// the video brightness setting, chosen by the power line status, re-applied
// by activating the scheme again.
#pragma once

#include <windows.h>

// The power-scheme calls, one port. Wine lacks them (and importing them ends
// the process there), so the system's port resolves them at run time.
class IPowerSchemePort {
public:
    virtual ~IPowerSchemePort() = default;
    // ERROR_SUCCESS with PRESENT false: the call gave no scheme.
    virtual DWORD getActiveScheme(GUID* scheme, bool* present) = 0;
    // ACCESSOR is ACCESS_ACTIVE_SCHEME, ACCESS_AC_POWER_SETTING_INDEX or ACCESS_DC_POWER_SETTING_INDEX.
    virtual DWORD accessCheck(DWORD accessor, const GUID& scheme, REGSAM access) = 0;
    virtual DWORD readBrightness(bool ac, const GUID& scheme, DWORD* value) = 0;
    virtual DWORD writeBrightness(bool ac, const GUID& scheme, DWORD value) = 0;
    virtual DWORD setActiveScheme(const GUID& scheme) = 0;
    virtual bool powerStatus(SYSTEM_POWER_STATUS* status) = 0;
};

IPowerSchemePort& powerSchemePort();
// Null restores the system's port.
void setPowerSchemePortForTest(IPowerSchemePort* port);

class HvnBrightnessControl {
public:
    static bool isPowerSettingAccess();
    static bool getBrightness(DWORD* brightness);
    static bool setBrightness(DWORD percent);
    static bool ajustBrightness(int step, DWORD* result);
};
