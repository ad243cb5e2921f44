// 0x07: runs the rotation program with "/ScreenRotation " and the angle of
// the parameter, hidden, and waits for it.
#pragma once

#include "FuncBase.h"

class Func0007ScreenRotation : public FuncBase {
public:
    ~Func0007ScreenRotation() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;

    std::wstring getRotationParameter() const;
};
