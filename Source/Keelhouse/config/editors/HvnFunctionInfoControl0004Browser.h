// Editor of the browser function: "Edge" or "IE".
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl0004Browser : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl0004Browser(DWORD code = 0x04);
};
