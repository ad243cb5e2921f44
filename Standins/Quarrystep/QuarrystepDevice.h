// The helper driver's side for a machine without it: one device interface that
// answers the ROM-size query and reads of a synthetic ROM mapped just below
// 4 GB. Reads outside that window are refused, as the driver would.
#pragma once

#include "DriverPort.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class QuarrystepDevice : public IDriverPort {
public:
    // ROM: the whole flash; BIOS: size of its BIOS region (0: the whole ROM).
    QuarrystepDevice(std::vector<BYTE> rom, DWORD bios = 0, DWORD block = 4096);

    bool InterfaceListSize(const GUID& guid, ULONG* length) override;
    bool InterfaceList(const GUID& guid, wchar_t* list, ULONG length) override;
    HANDLE Open(const wchar_t* path) override;
    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;
    void Close(HANDLE device) override;

    // What the device does and has seen; tests change and read these.
    bool present = true;         // the interface is listed
    DWORD extraDelivered = 0;    // a read reports this many bytes more than asked
    ULONGLONG failReadAt = 0;    // a read that covers this address fails
    ULONGLONG shortReadAt = 0;   // a read that covers this address delivers only the bytes before it
    // When set, the three lines "failReadAt=", "shortReadAt=" and "block="
    // (hexadecimal) of this file are read again at every size query.
    std::wstring settingsFile;
    // A request while another is in flight fails, as one that the driver
    // would refuse; counted here.
    LONG overlaps = 0;
    // Runs inside every read request (tests change the caller's memory there).
    std::function<void()> onRead;
    DWORD queryBlock;            // block size in the query reply
    LONG reads = 0;
    std::vector<ULONGLONG> readAddresses;
    LONG refusedReads = 0;
    LONG opens = 0;
    std::vector<BYTE> rom;
    DWORD bios;

private:
    HANDLE handleValue() const;
    void loadSettings();
    DWORD m_block;
    LONG m_inFlight = 0;
};

// The device of the simulated machine: a 16 MB ROM with an 8 MB BIOS region
// and the NVRAM block at kSimulatedHeaderOffset.
const DWORD kSimulatedRomSize = 16 * 1024 * 1024;
const DWORD kSimulatedHeaderOffset = 0xC12340;
QuarrystepDevice& SimulatedDevice();
// Raw SMBIOS data of the simulated machine (with its type-240 entry).
UINT SimulatedFirmwareTable(void* buffer, DWORD size);
// Installs both in the library; with MODULE, the device reads
// "Quarrystep.settings.txt" beside that module.
void InstallSimulatedDevice(HMODULE module = nullptr);
