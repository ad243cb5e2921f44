// 0x01: a button with no function; a release only leaves a log line.
#pragma once

#include "FuncBase.h"

class Func0001Unused : public FuncBase {
public:
    ~Func0001Unused() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
