// 0x09: the soft keyboard, and on the logon screen the keyboard launcher beside the service.
#pragma once

#include "FuncBase.h"

class Func0009SoftKeyboard : public FuncBase {
public:
    ~Func0009SoftKeyboard() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
