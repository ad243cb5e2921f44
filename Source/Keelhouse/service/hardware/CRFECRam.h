// Hands one position's radio choice to the device: this system's three bits
// merged with the control centre's three into one radio word.
#pragma once

#include <windows.h>

#include <mutex>

class CRFECRam {
public:
    bool setState(DWORD rfState, DWORD nBit0, DWORD nBit1, DWORD nBit2);

    // Bits 15 and 7 always set, bits 0..5 from the six values (nonzero = set).
    static WORD radioWord(const DWORD (&bits)[6]);

private:
    std::mutex m_mutex;
};
