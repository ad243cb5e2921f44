// Synthetic firmware images and SMBIOS tables for the simulated device.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct NvramBlock {
    std::string model = "QM-T10X";
    std::string version = "QMT10.05.01";
    std::string tail = "QMOEM-2026"; // a build time (two colons) or the ME OEM tag
    std::string date = "2026/11/02";
    BYTE fill = 0x5A;                // the NVRAM data bytes outside the texts
};

// Bytes of the block from its header: header, NVRAM data and texts (336 bytes).
std::vector<BYTE> MakeNvramBlock(const NvramBlock& block);
// SIZE bytes of 0xFF with the block's header at OFFSET (cut at the end).
std::vector<BYTE> MakeImage(size_t size, size_t offset, const NvramBlock& block);

struct SmbiosEntry {
    BYTE type;
    std::vector<BYTE> formatted; // after type, length and handle
    std::vector<std::string> strings;
};
// A type-240 entry with ANCHOR and ADDRESS.
SmbiosEntry MakeNvramEntry(DWORD address, DWORD anchor = 0x5648494E);
// Raw data as the system returns it for 'RSMB', ended by a type-127 entry.
std::vector<BYTE> MakeSmbiosTable(const std::vector<SmbiosEntry>& entries);
