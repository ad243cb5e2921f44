// Editor of the smart arrow function: the arrow key it sends.
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl0011SmartArrow : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl0011SmartArrow(DWORD code = 0x11);
};
