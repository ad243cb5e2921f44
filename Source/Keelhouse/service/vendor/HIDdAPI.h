// The touch controller's HID library as the service imports it (by ordinal,
// through the import library built from HIDdAPI.def). A nonzero result or a
// non-null handle is success.
#pragma once

#include <windows.h>

#ifdef HIDDAPI_BUILD
#define HIDDAPI extern "C"
#else
#define HIDDAPI extern "C" __declspec(dllimport)
#endif

// One enumerated device; the open call takes a copy of it by value.
struct HID_DEVICE_ENTRY {
    char szDeviceName[512];
    ULONG ulInLength;
    ULONG ulOutLength;
    ULONG ulReserved;
};
static_assert(sizeof(HID_DEVICE_ENTRY) == 524, "the library's entry layout is fixed");

// Called once per device found; the result tells whether it was kept.
typedef int (*PFN_HID_ENUM_CALLBACK)(void* context, const char* deviceName, void* reserved, ULONG inLength,
                                     ULONG outLength);

HIDDAPI BOOL EnumerateHidDevices(void* context, PFN_HID_ENUM_CALLBACK callback); // @1
HIDDAPI HANDLE OpenHIDDevice(HID_DEVICE_ENTRY device);                           // @2
HIDDAPI BOOL CloseHIDDevice(HANDLE device);                                      // @3
HIDDAPI BOOL PCAPSetTouchState(HANDLE device, BYTE type, BYTE mode);             // @38
HIDDAPI BOOL PCAPGetTouchState(HANDLE device, BYTE type, BYTE* mode);            // @39
HIDDAPI BOOL EX5960SetWorkingMode(HANDLE device, WORD mode);                     // @49
HIDDAPI BOOL SetAPenScan(HANDLE device, BYTE state);                             // @82
