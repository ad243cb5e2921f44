// Editor of the EETI touch switch: value 1 of the comma-separated parameter
// names what the switch turns off; the other values are kept as they are.
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl001aEETIPCAPTouchSwitch : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl001aEETIPCAPTouchSwitch(DWORD code = 0x1A);

    void show(const FuncData& record) override;
    void onChoiceClicked(size_t index) override;
};
