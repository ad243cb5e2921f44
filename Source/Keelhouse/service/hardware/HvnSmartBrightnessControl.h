// A brightness step through the power scheme when it may be written, else
// through WMI; the choice is made afresh for every step.
#pragma once

#include <windows.h>

class HvnSmartBrightnessControl {
public:
    static bool ajustBrightness(int step, DWORD* result);
    // An absolute value, chosen the same way.
    static bool setBrightness(DWORD percent);
    static bool getBrightness(DWORD* brightness);
};
