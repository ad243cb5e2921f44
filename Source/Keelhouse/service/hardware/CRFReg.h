// Radio bits in the registry: this system's three under the product key's
// "RFECRAM" key, and the three that the control-centre program keeps.
#pragma once

#include <windows.h>

// Which position of the radio switch a bit set is for.
enum : DWORD {
    RF_ON_STATE = 0,
    RF_OFF_STATE = 1
};

const DWORD RF_BIT_UNREAD = 0xFFFFFFFF;

class CRFReg {
public:
    // Writes Bit0..Bit2 (each 0 or 1) under "OnState" or "OffState"; stops at the first that fails.
    static bool SetState(DWORD rfState, DWORD nBit0, DWORD nBit1, DWORD nBit2);
    // Reads the control centre's Bit3..Bit5; an absent pointer is skipped, an unreadable value is RF_BIT_UNREAD.
    static bool GetStateFromHD(DWORD rfState, DWORD* pnBit3, DWORD* pnBit4, DWORD* pnBit5);

private:
    static bool SetBit(HKEY key, const wchar_t* name, DWORD value);
    static void GetBit(HKEY key, const wchar_t* name, DWORD* value);
};
