// 0x04: starts the browser program with "/" and the chosen browser.
#pragma once

#include "FuncBase.h"

class Func0004Browser : public FuncBase {
public:
    ~Func0004Browser() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
