/*
 * Reads and writes display brightness as the video brightness value of the active power scheme.
 * The AC or DC index is chosen from the power line status, and a write is applied by setting the
 * scheme active again. Every power call goes through IPowerSchemePort: the system port resolves
 * the powrprof functions at run time, and tests can install their own port. schemeAndSource
 * supplies the scheme and power source shared by the get, set and step operations, while
 * isPowerSettingAccess checks read and write access to the scheme and both indices.
 */
#include "HvnBrightnessControl.h"

#include "CHVLog.h"

namespace {

const GUID kVideoSubgroup = {0x7516B95F, 0xF776, 0x4464, {0x8C, 0x53, 0x06, 0x16, 0x7F, 0x40, 0xCC, 0x99}};
const GUID kVideoBrightness = {0xADED5E82, 0xB909, 0x4619, {0x99, 0x49, 0xF5, 0xD7, 0x1D, 0xAC, 0x0B, 0xCB}};

const DWORD kAccessActiveScheme = 19;  // ACCESS_ACTIVE_SCHEME
const DWORD kAccessAcIndex = 0;        // ACCESS_AC_POWER_SETTING_INDEX
const DWORD kAccessDcIndex = 1;        // ACCESS_DC_POWER_SETTING_INDEX
const REGSAM kReadWrite = KEY_READ | KEY_WRITE;

typedef DWORD(WINAPI* GetActiveSchemeFn)(HKEY, GUID**);
typedef DWORD(WINAPI* AccessCheckExFn)(DWORD, const GUID*, REGSAM);
typedef DWORD(WINAPI* ReadValueFn)(HKEY, const GUID*, const GUID*, const GUID*, LPDWORD);
typedef DWORD(WINAPI* WriteValueFn)(HKEY, const GUID*, const GUID*, const GUID*, DWORD);
typedef DWORD(WINAPI* SetActiveSchemeFn)(HKEY, const GUID*);

// The power calls resolved once from powrprof.dll; a missing one answers
// ERROR_CALL_NOT_IMPLEMENTED.
class SystemPowerSchemePort : public IPowerSchemePort {
public:
    // The module is loaded here, not imported, and kept loaded, so the resolved pointers stay
    // valid for the life of the static port; if loading fails every pointer stays null.
    SystemPowerSchemePort()
    {
        HMODULE m = LoadLibraryW(L"powrprof.dll");
        if (m == nullptr)
            return;
        m_getActive = reinterpret_cast<GetActiveSchemeFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerGetActiveScheme")));
        m_access = reinterpret_cast<AccessCheckExFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerSettingAccessCheckEx")));
        m_readAc = reinterpret_cast<ReadValueFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerReadACValueIndex")));
        m_readDc = reinterpret_cast<ReadValueFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerReadDCValueIndex")));
        m_writeAc = reinterpret_cast<WriteValueFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerWriteACValueIndex")));
        m_writeDc = reinterpret_cast<WriteValueFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerWriteDCValueIndex")));
        m_setActive = reinterpret_cast<SetActiveSchemeFn>(reinterpret_cast<void*>(GetProcAddress(m, "PowerSetActiveScheme")));
    }

    // PRESENT is cleared first so any failure leaves it false; the buffer the API allocates is
    // freed with LocalFree whether or not the call succeeded.
    DWORD getActiveScheme(GUID* scheme, bool* present) override
    {
        *present = false;
        if (m_getActive == nullptr)
            return ERROR_CALL_NOT_IMPLEMENTED;
        GUID* active = nullptr;
        DWORD r = m_getActive(nullptr, &active);
        // Success with a null buffer returns ERROR_SUCCESS with PRESENT false, which callers treat
        // as failure.
        if (r == ERROR_SUCCESS && active != nullptr) {
            *scheme = *active;
            *present = true;
        }
        if (active != nullptr)
            LocalFree(active);
        return r;
    }
    DWORD accessCheck(DWORD accessor, const GUID& scheme, REGSAM access) override
    {
        return m_access ? m_access(accessor, &scheme, access) : ERROR_CALL_NOT_IMPLEMENTED;
    }
    // AC selects the AC index function, otherwise the DC one; the subgroup and setting are always
    // video brightness.
    DWORD readBrightness(bool ac, const GUID& scheme, DWORD* value) override
    {
        ReadValueFn f = ac ? m_readAc : m_readDc;
        return f ? f(nullptr, &scheme, &kVideoSubgroup, &kVideoBrightness, value) : ERROR_CALL_NOT_IMPLEMENTED;
    }
    DWORD writeBrightness(bool ac, const GUID& scheme, DWORD value) override
    {
        WriteValueFn f = ac ? m_writeAc : m_writeDc;
        return f ? f(nullptr, &scheme, &kVideoSubgroup, &kVideoBrightness, value) : ERROR_CALL_NOT_IMPLEMENTED;
    }
    DWORD setActiveScheme(const GUID& scheme) override
    {
        return m_setActive ? m_setActive(nullptr, &scheme) : ERROR_CALL_NOT_IMPLEMENTED;
    }
    bool powerStatus(SYSTEM_POWER_STATUS* status) override { return GetSystemPowerStatus(status) != FALSE; }

private:
    GetActiveSchemeFn m_getActive = nullptr;
    AccessCheckExFn m_access = nullptr;
    ReadValueFn m_readAc = nullptr, m_readDc = nullptr;
    WriteValueFn m_writeAc = nullptr, m_writeDc = nullptr;
    SetActiveSchemeFn m_setActive = nullptr;
};

// When non-null, this port replaces the system port for every operation until it is set back to
// null.
IPowerSchemePort* gTestPort = nullptr;

IPowerSchemePort& port()
{
    return powerSchemePort();
}

// Scheme and power source, read the same way by every operation; PREFIX
// names the operation in the log lines. False when either cannot be read.
bool schemeAndSource(const wchar_t* prefix, GUID* scheme, bool* ac)
{
    bool present = false;
    // A failed call and a successful call without a scheme are logged apart, but both end the
    // operation.
    DWORD r = port().getActiveScheme(scheme, &present);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"%s PowerGetActiveScheme fail, dwRet=%x", prefix, r);
        return false;
    }
    if (!present) {
        gLog.log(L"%s PowerGetActiveScheme fail, NULL == activeGuid", prefix);
        return false;
    }
    SYSTEM_POWER_STATUS status = {};
    if (!port().powerStatus(&status)) {
        gLog.log(L"%s GetSystemPowerStatus fail, GetLastError=%d", prefix, GetLastError());
        return false;
    }
    // 255 (unknown) counts as mains.
    *ac = status.ACLineStatus != 0;
    gLog.log(*ac ? L"%s sysPowerStatus.ACLineStatus(%d)=AC" : L"%s sysPowerStatus.ACLineStatus(%d)=DC", prefix,
             static_cast<int>(status.ACLineStatus));
    return true;
}

} // namespace

// A test port, when set, wins; otherwise the system port is built on first use and then reused, so
// powrprof is resolved once per process.
IPowerSchemePort& powerSchemePort()
{
    if (gTestPort != nullptr)
        return *gTestPort;
    static SystemPowerSchemePort systemPort;
    return systemPort;
}

void setPowerSchemePortForTest(IPowerSchemePort* p)
{
    gTestPort = p;
}

// Three checks on the active scheme, each needing read and write: the scheme itself, then its AC
// index, then its DC index. The first failure stops the chain, and only all three passing gives
// true.
bool HvnBrightnessControl::isPowerSettingAccess()
{
    GUID scheme = GUID_NULL;
    bool present = false;
    DWORD r = port().getActiveScheme(&scheme, &present);
    // A missing scheme counts as no access even when the call returned ERROR_SUCCESS, so the log
    // then shows dwRet=0.
    if (r != ERROR_SUCCESS || !present) {
        gLog.log(L"HvnBrightnessControl::isPowerSettingAccess PowerGetActiveScheme fail, dwRet=%x", r);
        return false;
    }
    bool access = false;
    if (port().accessCheck(kAccessActiveScheme, scheme, kReadWrite) != ERROR_SUCCESS)
        gLog.log(L"HvnBrightnessControl::isPowerSettingAccess, can not access ACCESS_ACTIVE_SCHEME");
    else if (port().accessCheck(kAccessAcIndex, scheme, kReadWrite) != ERROR_SUCCESS)
        gLog.log(L"HvnBrightnessControl::isPowerSettingAccess, can not access ACCESS_AC_POWER_SETTING_INDEX");
    else if (port().accessCheck(kAccessDcIndex, scheme, kReadWrite) != ERROR_SUCCESS)
        gLog.log(L"HvnBrightnessControl::isPowerSettingAccess, can not access ACCESS_DC_POWER_SETTING_INDEX");
    else
        access = true;
    gLog.log(L"HvnBrightnessControl::isPowerSettingAccess, access:%d", access ? 1 : 0);
    return access;
}

// BRIGHTNESS is written only on success and receives the index for the present power source, so
// the same screen can report different values on mains and on battery.
bool HvnBrightnessControl::getBrightness(DWORD* brightness)
{
    GUID scheme = GUID_NULL;
    bool ac = true;
    if (!schemeAndSource(L"HvnBrightnessControl::getBrightness", &scheme, &ac))
        return false;
    DWORD value = 0;
    DWORD r = port().readBrightness(ac, scheme, &value);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::getBrightness PowerReadACValueIndex/PowerReadDCValueIndex fail, dwRet=%x", r);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::getBrightness PowerReadACValueIndex/PowerReadDCValueIndex success, "
             L"currentBrightness=%d",
             value);
    *brightness = value;
    return true;
}

bool HvnBrightnessControl::setBrightness(DWORD percent)
{
    gLog.log(L"HvnBrightnessControl::setBrightness enter brightnessPctValue=%d", percent);
    // Values above 100 are capped, so 150 is written as 100.
    if (percent > 100) {
        percent = 100;
        gLog.log(L"HvnBrightnessControl::setBrightness adjust brightnessPctValue=100");
    }
    GUID scheme = GUID_NULL;
    bool ac = true;
    if (!schemeAndSource(L"HvnBrightnessControl::setBrightness", &scheme, &ac))
        return false;
    // Only the index of the current power source is written; the other keeps its value.
    DWORD r = port().writeBrightness(ac, scheme, percent);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::setBrightness PowerWriteACValueIndex/PowerWriteDCValueIndex fail, dwRet=%x, "
                 L"brightnessPctValue=%d",
                 r, percent);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::setBrightness PowerWriteACValueIndex/PowerWriteDCValueIndex success, "
             L"brightnessPctValue=%d",
             percent);
    // Setting the scheme active again applies the written value; if this fails the stored index
    // has still changed, yet false is returned.
    r = port().setActiveScheme(scheme);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::setBrightness PowerSetActiveScheme fail, dwRet=%x", r);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::setBrightness PowerSetActiveScheme success");
    return true;
}

// RESULT is checked before any power call and written only once the final brightness is known: at
// a limit, or after both the write and the reactivation succeed.
bool HvnBrightnessControl::ajustBrightness(int step, DWORD* result)
{
    gLog.log(L"HvnBrightnessControl::ajustBrightness enter, step=%d", step);
    if (result == nullptr) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness input parameter fail, NULL == adjustBrightnessTo");
        return false;
    }
    GUID scheme = GUID_NULL;
    bool ac = true;
    if (!schemeAndSource(L"HvnBrightnessControl::ajustBrightness", &scheme, &ac))
        return false;
    DWORD current = 0;
    DWORD r = port().readBrightness(ac, scheme, &current);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness PowerReadACValueIndex/PowerReadDCValueIndex fail, dwRet=%x", r);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::ajustBrightness PowerReadACValueIndex/PowerReadDCValueIndex success, "
             L"dwCurrentBrightness=%d",
             current);
    // At a limit, a step further out writes nothing: 100 with step 5 reports 100 and returns at
    // once without touching the scheme.
    if (current == 100 && step > 0) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness, brightness is max, so do not need up");
        *result = 100;
        return true;
    }
    if (current == 0 && step < 0) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness, brightness is min, so do not need down");
        *result = 0;
        return true;
    }
    // In 64 bits: a stored value above the signed range must not wrap.
    long long target = static_cast<long long>(current) + step;
    // Clamped to 0..100: current 95 with step 10 gives 105, written as 100; current 3 with step -5
    // gives -2, written as 0.
    if (target < 0) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness dwAdjustBrightnessTo(%d) < 0, so adjust it to 0",
                 static_cast<int>(target));
        target = 0;
    } else if (target > 100) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness dwAdjustBrightnessTo(%d) > 100, so adjust it to 100",
                 static_cast<int>(target));
        target = 100;
    }
    // The clamp keeps this narrowing exact.
    DWORD to = static_cast<DWORD>(target);
    gLog.log(ac ? L"HvnBrightnessControl::ajustBrightness ACLineStatus=AC PowerWriteACValueIndex"
                : L"HvnBrightnessControl::ajustBrightness ACLineStatus=DC PowerWriteDCValueIndex");
    r = port().writeBrightness(ac, scheme, to);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::setBrightness PowerWriteACValueIndex/PowerWriteDCValueIndex fail, dwRet=%x, "
                 L"dwAdjustBrightnessTo=%d",
                 r, to);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::ajustBrightness PowerWriteACValueIndex/PowerWriteDCValueIndex success, "
             L"dwAdjustBrightnessTo=%d",
             to);
    // As in setBrightness, reactivation applies the write; RESULT stays untouched if it fails.
    r = port().setActiveScheme(scheme);
    if (r != ERROR_SUCCESS) {
        gLog.log(L"HvnBrightnessControl::ajustBrightness PowerSetActiveScheme fail, dwRet=%x", r);
        return false;
    }
    gLog.log(L"HvnBrightnessControl::ajustBrightness PowerSetActiveScheme success");
    *result = to;
    return true;
}
