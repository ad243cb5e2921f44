// 0x10: runs the Windows-key tool as the system account on the user's desktop and waits for it.
#pragma once

#include "FuncBase.h"

class Func0010WindowsKey : public FuncBase {
public:
    ~Func0010WindowsKey() override;
    bool executeOnNormal() override;
};
