// 0x0A: sends Ctrl+Alt+Del through the device library on every release.
#pragma once

#include "FuncBase.h"

class Func000aSecurity : public FuncBase {
public:
    ~Func000aSecurity() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
