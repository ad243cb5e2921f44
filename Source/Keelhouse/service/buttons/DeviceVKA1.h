// Devices whose firmware may mark the old button icons: their default
// assignments are adjusted before the buttons are built.
#pragma once

#include "Device.h"

class DeviceVKA1 : public Device {
public:
    DeviceVKA1(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile);
    ~DeviceVKA1() override;

    bool init() override;
    virtual void changeBtnsDefaultConfigurationForOldIcons();

    // NVRAM flag byte 0xE1: (byte & 6) == 2 marks the old icons.
    bool isOldIcons();
};
