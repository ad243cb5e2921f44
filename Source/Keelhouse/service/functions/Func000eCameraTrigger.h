// 0x0E: runs the camera trigger program hidden and waits for it, or for the service to stop.
#pragma once

#include "FuncBase.h"

class Func000eCameraTrigger : public FuncBase {
public:
    ~Func000eCameraTrigger() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;
};
