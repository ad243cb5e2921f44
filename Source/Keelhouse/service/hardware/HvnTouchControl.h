// Switches touch input of the PCAP controller on and off, either through its
// touch state or through its working mode, as the configuration chooses.
#pragma once

#include <windows.h>

enum : DWORD {
    TOUCH_CONTROL_NONE = 0,
    TOUCH_CONTROL_PCAP_TOUCH_STATE = 1,
    TOUCH_CONTROL_PCAP_WORKING_MODE = 2
};

class HvnTouchControl {
public:
    HvnTouchControl();

    void init(DWORD type);
    bool enable(bool on);

    DWORD m_touchControlType;
    bool m_initSuccess;

private:
    bool pcapTouchStateEnable(bool on);
    bool pcapWorkingModeEnable(bool on);
};
