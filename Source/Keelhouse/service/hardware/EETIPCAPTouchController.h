// The PCAP touch controller reached through HIDdAPI: the enumerated devices
// and the handle of the first one. Not locked itself; EETIPCAPTouchUtil
// serialises every use.
#pragma once

#include <windows.h>

#include <string>

#include "HIDdAPI.h"

const int EETI_PCAP_MAX_DEVICES = 5;
const BYTE EETI_PCAP_TOUCH_STATE_TYPE = 2;
const WORD EETI_WORKING_MODE_TOUCH_OFF = 0x2000;

class EETIPCAPTouchController {
public:
    EETIPCAPTouchController();
    ~EETIPCAPTouchController();
    EETIPCAPTouchController(const EETIPCAPTouchController&) = delete;
    EETIPCAPTouchController& operator=(const EETIPCAPTouchController&) = delete;

    // Forgets the devices and closes the open one.
    void clearData();
    // Clears, then enumerates the devices into the table.
    bool init();
    bool openDevice();
    void closeDevice();

    bool setTouchState(BYTE mode);
    bool getTouchState(BYTE* mode);
    bool setAPenScan(BYTE state);
    bool ex5960SetWorkingMode(WORD mode);

    int deviceCount() const { return m_DeviceCnt; }
    const HID_DEVICE_ENTRY& device(int index) const { return m_devices[index]; }
    HANDLE handle() const { return m_hFirstDeviceHandle; }
    WORD workingMode() const { return m_workingMode; }

    // Stores one enumerated device; context is the controller (its table comes first).
    friend int EnumerateHidDevicesCallback(void* context, const char* deviceName, void* reserved, ULONG inLength,
                                           ULONG outLength);

private:
    HID_DEVICE_ENTRY m_devices[EETI_PCAP_MAX_DEVICES];
    int m_DeviceCnt;
    HANDLE m_hFirstDeviceHandle;
    WORD m_workingMode;
};

int EnumerateHidDevicesCallback(void* context, const char* deviceName, void* reserved, ULONG inLength,
                                ULONG outLength);

// 8-bit text in code page 936 to wide text; empty when it cannot be converted.
std::wstring stringToWString(const std::string& text);
