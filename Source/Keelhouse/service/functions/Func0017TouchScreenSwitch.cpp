/*
 * Toggles touch screen devices with devcon.exe from the service folder. init takes
 * semicolon-separated hardware ids from the first comma field of the app parameter, but only from
 * a trusted device file, and then runs resetDisableStatus. A resume runs the same reset. Each
 * normal or winlogon execution flips every listed id between running and disabled. devconAllowed
 * gates every devcon use, so with an untrusted file both the toggle and the reset stop at its
 * check.
 */
#include "Func0017TouchScreenSwitch.h"

#include "CHVLog.h"
#include "GloabInit.h"
#include "HvnDevcon.h"
#include "QMRecords.h"
#include "ServiceStopping.h"

#include <cwchar>

Func0017TouchScreenSwitch::~Func0017TouchScreenSwitch() = default;

bool Func0017TouchScreenSwitch::isResume(DWORD dwControl, DWORD dwEventType)
{
    return dwControl == SERVICE_CONTROL_POWEREVENT &&
           (dwEventType == PBT_APMRESUMESUSPEND || dwEventType == PBT_APMRESUMEAUTOMATIC);
}

void Func0017TouchScreenSwitch::setDevconPath()
{
    // Built at each init from the folder held in gKeelhouseFilePath, which is also passed to every
    // status query.
    m_devconPath = gKeelhouseFilePath + L"\\devcon.exe";
}

bool Func0017TouchScreenSwitch::init()
{
    setDevconPath();
    // devcon switches whatever device the ids name, with the service's
    // rights: only ids of a file users cannot change are taken (the reset
    // below says why not).
    std::vector<std::wstring> fields = splitString(m_appParameter, L',');
    // Example: "ID_A;ID_B,x" gives the ids ID_A and ID_B. An empty first field leaves the list
    // empty, and toggleAll then fails at every press.
    if (m_deviceFile.trusted() && !fields.empty() && !fields[0].empty())
        m_hardwareIds = splitString(fields[0], L';');
    // init returns true even with no ids, so the function still loads and the problem shows at the
    // first press.
    resetDisableStatus();
    return true;
}

bool Func0017TouchScreenSwitch::devconAllowed(const wchar_t* use) const
{
    // _snwprintf writes at most 127 characters, and the zero fill keeps the text terminated when
    // it is cut.
    wchar_t text[128] = {};
    _snwprintf(text, 127, L"the hardware ids of function 0x%04x for devcon (%s)", static_cast<unsigned>(FunctionCode),
               use);
    return m_deviceFile.allows(text);
}

void Func0017TouchScreenSwitch::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    if (!isResume(dwControl, dwEventType))
        return;
    gLog.log(L"Func0017TouchScreenSwitch::onServiceContrlEvent PBT_APMRESUMESUSPEND/PBT_APMRESUMEAUTOMATIC");
    resetDisableStatus();
}

bool Func0017TouchScreenSwitch::executeOnNormal()
{
    return toggleAll();
}

bool Func0017TouchScreenSwitch::toggleAll()
{
    if (!devconAllowed(L"switch"))
        return false;
    if (m_hardwareIds.empty()) {
        gLog.log(L"Func0017TouchScreenSwitch::toggleAll fail, no touchscreen to switch");
        return false;
    }
    bool all = true;
    // toggleTouch comes before && so that a failing id does not skip the ids after it; the result
    // is true only if every id flipped.
    for (const std::wstring& id : m_hardwareIds)
        all = toggleTouch(id) && all;
    return all;
}

bool Func0017TouchScreenSwitch::executeOnWinlogon()
{
    return executeOnNormal();
}

bool Func0017TouchScreenSwitch::toggleTouch(const std::wstring& id)
{
    // Any status other than running or disabled, a failed query included, gives false without a
    // second devcon run.
    int status = HvnDevcon::getStatus(m_devconPath, id, gKeelhouseFilePath, serviceStoppingEvent());
    if (status == DEVCON_STATUS_RUNNING) {
        gLog.log(L"Func0017TouchScreenSwitch::toggleTouch touchscreen[%s] curren status is running, then set to disabled",
                 id.c_str());
        return HvnDevcon::setEnable(m_devconPath, id, false, serviceStoppingEvent());
    }
    if (status == DEVCON_STATUS_DISABLED) {
        gLog.log(L"Func0017TouchScreenSwitch::toggleTouch touchscreen[%s] curren status is disabled, then set to running",
                 id.c_str());
        return HvnDevcon::setEnable(m_devconPath, id, true, serviceStoppingEvent());
    }
    gLog.log(L"Func0017TouchScreenSwitch::toggleTouch do not find touchscreen[%s] status", id.c_str());
    return false;
}

void Func0017TouchScreenSwitch::resetDisableStatus()
{
    gLog.log(L"Func0017TouchScreenSwitch::resetDisableStatus enter");
    if (!devconAllowed(L"reset"))
        return;
    // Only disabled devices are acted on: each is enabled and then disabled again, so it ends
    // disabled as it began. Running devices are left alone.
    for (const std::wstring& id : m_hardwareIds) {
        if (HvnDevcon::getStatus(m_devconPath, id, gKeelhouseFilePath, serviceStoppingEvent()) !=
            DEVCON_STATUS_DISABLED)
            continue;
        gLog.log(L"Func0017TouchScreenSwitch::resetDisableStatus touchscreen[%s] curren status is disabled, then reset "
                 L"it[enable->disable]",
                 id.c_str());
        HvnDevcon::setEnable(m_devconPath, id, true, serviceStoppingEvent());
        HvnDevcon::setEnable(m_devconPath, id, false, serviceStoppingEvent());
    }
}
