// 0x13: shows or hides the control centre through its named event.
#pragma once

#include "FuncBase.h"

class Func0013Helmdeck : public FuncBase {
public:
    ~Func0013Helmdeck() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
