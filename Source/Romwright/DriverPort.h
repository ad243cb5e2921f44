// The one seam between the library and the helper driver: finding its device
// interface, opening it and sending it control requests. The real port uses the
// configuration manager and the device handle; tests and the simulated device
// install their own.
#pragma once

#include <windows.h>

class IDriverPort {
public:
    virtual ~IDriverPort() = default;
    // Size in characters of the list of present interfaces of GUID (0 on failure).
    virtual bool InterfaceListSize(const GUID& guid, ULONG* length) = 0;
    virtual bool InterfaceList(const GUID& guid, wchar_t* list, ULONG length) = 0;
    virtual HANDLE Open(const wchar_t* path) = 0;
    virtual BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
    virtual void Close(HANDLE device) = 0;
};

// The port in use: the installed one, else the real device.
IDriverPort& DriverPort();
// Installs PORT (null restores the real device); the caller keeps it alive.
void SetDriverPort(IDriverPort* port);

// Raw SMBIOS data as GetSystemFirmwareTable('RSMB', 0) returns it.
typedef UINT (*FirmwareTableReader)(void* buffer, DWORD size);
UINT ReadFirmwareTable(void* buffer, DWORD size);
// Null restores the system's table.
void SetFirmwareTableReader(FirmwareTableReader reader);
