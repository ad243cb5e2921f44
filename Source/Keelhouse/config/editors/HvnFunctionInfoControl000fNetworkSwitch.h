// Editor of the two network switch functions: which connections stay on.
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl000fNetworkSwitch : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl000fNetworkSwitch(DWORD code = 0x0F);
};
