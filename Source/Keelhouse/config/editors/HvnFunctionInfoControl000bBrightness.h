// Editor of the two brightness functions; "On/Off" is offered only on a
// system without Modern Standby.
#pragma once

#include "HvnFunctionInfoRadioControl.h"

class HvnFunctionInfoControl000bBrightness : public HvnFunctionInfoRadioControl {
public:
    explicit HvnFunctionInfoControl000bBrightness(DWORD code = 0x0B);

    void show(const FuncData& record) override;

    // Asked at every show of a brightness function.
    static bool isSupportModernStandby();
    // Tests answer the question themselves; null restores the system's answer.
    static void setModernStandbyQueryForTest(bool (*query)());
};
