/*
 * Builds the device's radio word for one switch position and hands it over while holding a lock.
 * The caller's three bits fill bits 0..2, the control centre's registry bits fill bits 3..5, and
 * radioWord packs them into one word. A registry read that fails leaves RF_BIT_UNREAD, which is
 * nonzero and so counts as set.
 */
#include "CRFECRam.h"

#include "CHVLog.h"
#include "CRFReg.h"
#include "HvnApi64.h"

WORD CRFECRam::radioWord(const DWORD (&bits)[6])
{
    // Example: bits {1,0,1,0,0,RF_BIT_UNREAD} give 0x8080 | 0x01 | 0x04 | 0x20 = 0x80A5.
    WORD value = 0x8080;
    for (int i = 0; i < 6; ++i)
        if (bits[i] != 0)
            value |= static_cast<WORD>(1u << i);
    return value;
}

bool CRFECRam::setState(DWORD rfState, DWORD nBit0, DWORD nBit1, DWORD nBit2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"CRFECRam::setState rfState=%d nBit0=%d, nBit1=%d, nBit2=%d", static_cast<int>(rfState),
             static_cast<int>(nBit0), static_cast<int>(nBit1), static_cast<int>(nBit2));
    DWORD bits[6] = {nBit0, nBit1, nBit2, RF_BIT_UNREAD, RF_BIT_UNREAD, RF_BIT_UNREAD};
    // What cannot be read stays set: the control centre's radios are left on.
    CRFReg::GetStateFromHD(rfState, &bits[3], &bits[4], &bits[5]);
    gLog.log(L"CRFECRam::setState RFReg.GetStateFromHD nBit3=%d, nBit4=%d, nBit5=%d", static_cast<int>(bits[3]),
             static_cast<int>(bits[4]), static_cast<int>(bits[5]));
    WORD value = radioWord(bits);
    gLog.log(L"CRFECRam::setState m_hvnApiHelper.RadioControl_Set dwValue=%0x", static_cast<unsigned>(value));
    // The second argument is 0 only for RF_ON_STATE. Any other state, an unknown one included,
    // passes 1.
    bool ok = HvnApi_RadioControl_Set(value, rfState != RF_ON_STATE ? 1 : 0) != FALSE;
    gLog.log(ok ? L"CRFECRam::setState m_hvnApiHelper.RadioControl_Set success"
                : L"CRFECRam::setState m_hvnApiHelper.RadioControl_Set fail");
    return ok;
}
