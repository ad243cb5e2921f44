// Editor of the screen rotation function: the angle to turn to.
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl0007ScreenRotation : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl0007ScreenRotation(DWORD code = 0x07);
};
