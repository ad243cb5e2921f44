// 0x16: the network switch of devices that name it by this code.
#pragma once

#include "Func000fNetworkSwitch.h"

class Func0016SmartNetworkSwitch : public Func000fNetworkSwitch {
public:
    ~Func0016SmartNetworkSwitch() override;
    std::wstring getParameter() override;
};
