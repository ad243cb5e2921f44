// Editor of the volume function: "Up", "Down" or "Mute".
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl0005Volume : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl0005Volume(DWORD code = 0x05);
};
