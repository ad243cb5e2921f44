// Records that the library hands to its callers; their layout is part of its
// interface (little-endian, packed).
#pragma once

#include <windows.h>

#pragma pack(push, 1)
struct PLATFORMINFO {
    DWORD Total;
    DWORD Block;
    DWORD BIOS;
    DWORD Count;
    DWORD Address;
    DWORD Offset;
    DWORD Header;
    BYTE Nvram[256];
    char Manufacturer[32];
    char Platform[32];
    char Model[32];
    char Version[32];
    char BuildTime[16];
    BYTE MeOemTag[16];
    char BuildDate[16];
};

struct ROMINFO {
    char Manufacturer[30];
    char Model[17];
    BYTE Padding;
    DWORD Size;
};
#pragma pack(pop)
static_assert(sizeof(PLATFORMINFO) == 460, "PLATFORMINFO is 460 bytes");
static_assert(sizeof(ROMINFO) == 52, "ROMINFO is 52 bytes");
