/*
 * Keeps the radio bits for each switch position in the 64-bit registry view under
 * HKEY_LOCAL_MACHINE. SetState writes this system's Bit0..Bit2 to its own key, and GetStateFromHD
 * reads Bit3..Bit5 from the control centre's key. Both work under an OnState or OffState subkey
 * built by subKeyPath, and SetBit and GetBit handle one value each with every step logged. Both
 * public calls reject a state that is neither RF_ON_STATE nor RF_OFF_STATE before they touch the
 * registry.
 */
#include "CRFReg.h"

#include "CHVLog.h"

#include <cwchar>

namespace {

const wchar_t* const RF_OWN_KEY = L"Software\\Workhaven\\Quillmark\\RFECRAM";
const wchar_t* const RF_HD_KEY = L"Software\\Workhaven\\Helmdeck\\RFECRAM";

// Any state other than RF_ON_STATE gives OffState, which is why both callers validate the state
// first. The result is bounded by MAX_PATH.
void subKeyPath(wchar_t (&path)[MAX_PATH], const wchar_t* key, DWORD rfState)
{
    swprintf(path, MAX_PATH, rfState == RF_ON_STATE ? L"%ls\\OnState" : L"%ls\\OffState", key);
}

unsigned handleText(HKEY key)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(key));
}

} // namespace

bool CRFReg::SetBit(HKEY key, const wchar_t* name, DWORD value)
{
    gLog.log(L"CRFReg::SetBit hKey=%x szBitNum=%s nBitVal=%d", handleText(key), name, static_cast<int>(value));
    // Only 0 and 1 are stored. Anything larger fails before the registry is touched, so no other
    // number is ever written.
    if (value > 1) {
        gLog.log(L"CRFReg::SetBit fail");
        return false;
    }
    LSTATUS rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS) {
        gLog.log(L"CRFReg::SetBit RegSetValueEx fail GetLastError=%d", static_cast<int>(rc));
        gLog.log(L"CRFReg::SetBit fail");
        return false;
    }
    gLog.log(L"CRFReg::SetBit success");
    return true;
}

void CRFReg::GetBit(HKEY key, const wchar_t* name, DWORD* value)
{
    gLog.log(L"CRFReg::GetBit hKey=%x szBitNum=%s pnBitVal=%x", handleText(key), name,
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(value)));
    // A null target is skipped quietly, which lets GetStateFromHD pass absent pointers straight
    // through.
    if (value == nullptr)
        return;
    DWORD data = 0;
    DWORD size = sizeof data;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    // A missing value, or one too large for a DWORD, fails here and leaves RF_BIT_UNREAD.
    // CRFECRam::radioWord treats that as a set bit.
    if (rc != ERROR_SUCCESS) {
        *value = RF_BIT_UNREAD;
        gLog.log(L"CRFReg::GetBit RegQueryValueEx fail GetLastError=%d", static_cast<int>(rc));
        return;
    }
    *value = data;
    gLog.log(L"CRFReg::GetBit RegQueryValueEx seuccess *pnBitVal=%d", static_cast<int>(data));
}

bool CRFReg::SetState(DWORD rfState, DWORD nBit0, DWORD nBit1, DWORD nBit2)
{
    gLog.log(L"CRFReg::SetState rfState=%d nBit0=%d, nBit1=%d, nBit2=%d", static_cast<int>(rfState),
             static_cast<int>(nBit0), static_cast<int>(nBit1), static_cast<int>(nBit2));
    if (rfState != RF_ON_STATE && rfState != RF_OFF_STATE) {
        gLog.log(L"CRFReg::SetState rfState fail");
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    subKeyPath(path, RF_OWN_KEY, rfState);
    HKEY key = nullptr;
    // Creates the subkey on first use or opens it if it exists. KEY_WOW64_64KEY keeps 32-bit and
    // 64-bit builds on the same key.
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                                 &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        gLog.log(L"CRFReg::SetState RegCreateKey fail GetLastError=%d", static_cast<int>(rc));
        return false;
    }
    bool ok = false;
    // The else-if chain stops at the first failed bit, and bits already written stay written. For
    // example, a failure on Bit1 leaves Bit0 new and Bit2 old.
    if (!SetBit(key, L"Bit0", nBit0))
        gLog.log(L"CRFReg::SetState RegSetValueEx Bit0 fail");
    else if (!SetBit(key, L"Bit1", nBit1))
        gLog.log(L"CRFReg::SetState RegSetValueEx Bit1 fail");
    else if (!SetBit(key, L"Bit2", nBit2))
        gLog.log(L"CRFReg::SetState RegSetValueEx Bit2 fail");
    else
        ok = true;
    RegCloseKey(key);
    gLog.log(L"CRFReg::SetState bSuccess=%d", ok ? 1 : 0);
    return ok;
}

bool CRFReg::GetStateFromHD(DWORD rfState, DWORD* pnBit3, DWORD* pnBit4, DWORD* pnBit5)
{
    gLog.log(L"CRFReg::GetStateFromHD rfState=%d pnBit3=%x, pnBit4=%x, pnBit5=%x", static_cast<int>(rfState),
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pnBit3)),
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pnBit4)),
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pnBit5)));
    // Gathered into one array so that both failure paths can mark every supplied output
    // RF_BIT_UNREAD in a single loop.
    DWORD* outs[] = {pnBit3, pnBit4, pnBit5};
    if (rfState != RF_ON_STATE && rfState != RF_OFF_STATE) {
        for (DWORD* out : outs)
            if (out != nullptr)
                *out = RF_BIT_UNREAD;
        gLog.log(L"CRFReg::GetStateFromHD rfState fail");
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    subKeyPath(path, RF_HD_KEY, rfState);
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key);
    // CRFECRam ignores this false and uses the RF_BIT_UNREAD outputs, so a missing control-centre
    // key turns its three bits on.
    if (rc != ERROR_SUCCESS) {
        for (DWORD* out : outs)
            if (out != nullptr)
                *out = RF_BIT_UNREAD;
        gLog.log(L"CRFReg::GetStateFromHD RegOpenKeyEx fail GetLastError=%d", static_cast<int>(rc));
        return false;
    }
    GetBit(key, L"Bit3", pnBit3);
    GetBit(key, L"Bit4", pnBit4);
    GetBit(key, L"Bit5", pnBit5);
    RegCloseKey(key);
    // Returns true once the key opens, even when single values could not be read. Those values
    // show as RF_BIT_UNREAD.
    return true;
}
