// The device tree as the touch discovery reads it: per device its
// description, setup class, class GUID, enumerator and hardware ids. The
// real tree comes from SetupAPI's registry properties, which give the same
// data as the device-property calls and also work where those do not; tests
// put a tree of their own here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DeviceProperties {
    std::wstring deviceDesc;
    std::wstring deviceClass;
    GUID classGuid = {};
    std::wstring enumerator;
    // Zero-terminated ids one after the other, as the property holds them.
    std::vector<wchar_t> hardwareIds;
    // The error of each property that could not be read; 0 when it was read.
    DWORD deviceDescError = 0;
    DWORD deviceClassError = 0;
    DWORD classGuidError = 0;
    DWORD enumeratorError = 0;
    DWORD hardwareIdsError = 0;
};

class DeviceTreePort {
public:
    virtual ~DeviceTreePort() = default;
    // Every device of every setup class, or the present ones only. False,
    // with the error, when the device set cannot be opened.
    virtual bool listDevices(bool presentOnly, std::vector<DeviceProperties>& devices, DWORD& error) = 0;
};

// The tree in use: SetupAPI unless a test set another (null restores it).
DeviceTreePort& deviceTree();
void setDeviceTreeForTest(DeviceTreePort* tree);
