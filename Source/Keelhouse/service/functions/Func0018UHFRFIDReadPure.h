// 0x18: the UHF RFID read function for devices whose control flags come
// from the device configuration: it leaves them alone.
#pragma once

#include "Func0015UHFRFIDRead.h"

class Func0018UHFRFIDReadPure : public Func0015UHFRFIDRead {
public:
    ~Func0018UHFRFIDReadPure() override;
    bool setUHFRFIDControlFlag(bool on) override;
    bool setScannerControlFlag(bool on) override;
};
