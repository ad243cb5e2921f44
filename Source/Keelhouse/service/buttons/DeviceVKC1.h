// Like DeviceVKA1, but its old icons only replace function id 19.
#pragma once

#include "DeviceVKA1.h"

class DeviceVKC1 : public DeviceVKA1 {
public:
    DeviceVKC1(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile);

    void changeBtnsDefaultConfigurationForOldIcons() override;
};
