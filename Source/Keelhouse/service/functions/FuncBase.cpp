/*
 * Default behaviour of a button function: on release it starts the configured program, as the
 * console user on the normal desktop or through the launcher on the logon screen, and records
 * whether that start failed. The manager sets AppPath and m_appParameter before each event and
 * reads the outcome through takeEventFailed, which also clears it.
 */
#include "FuncBase.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

#include <utility>

FuncBase::FuncBase() : FunctionCode(0), weType(0), m_eventFailed(false) {}

FuncBase::~FuncBase() = default;

bool FuncBase::init()
{
    return true;
}

void FuncBase::unInit() {}

void FuncBase::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    // Presses (1) do nothing; any other value, release 0 included, runs the action.
    if (btnEvent == 1)
        return;
    // Only weType 1 picks the logon-screen path; every other value is treated as the normal
    // desktop.
    bool ok = eventWeType == 1 ? executeOnWinlogon() : executeOnNormal();
    m_eventFailed = !ok;
}

bool FuncBase::takeEventFailed()
{
    // Read-and-clear, so a failure is reported once and a later event starts again from false.
    bool failed = m_eventFailed;
    m_eventFailed = false;
    return failed;
}

void FuncBase::onServiceContrlEvent(DWORD, DWORD, LPVOID, LPVOID) {}

void FuncBase::onFreshBtnFunctionsEvent() {}

bool FuncBase::executeOnNormal()
{
    gLog.log(L"FuncBase::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(), m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"FuncBase::executeOnNormal fail, no program to start");
        return false;
    }
    if (!runAsCurrentUserOnDefaultDesktop(AppPath, m_appParameter, true, false)) {
        gLog.log(L"FuncBase::executeOnNormal runAsCurrentUserOnDefaultDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}

bool FuncBase::executeOnWinlogon()
{
    gLog.log(L"FuncBase::executeOnWinlogon AppPath=%s AppParameter=%s", AppPath.c_str(), m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"FuncBase::executeOnWinlogon fail, no program to start");
        return false;
    }
    // As the system account only the administrator's own pair for this function runs.
    SystemCommand command;
    // Both steps must succeed: the policy check fills COMMAND, and that command is what the
    // launcher gets, not AppPath and m_appParameter directly.
    if (!SystemStartPolicy::configured(FunctionCode, AppPath, m_appParameter, &command) ||
        !runAsSystemOnWinlogonDesktopByLauncher(command, true, false)) {
        gLog.log(L"FuncBase::executeOnWinlogon runAsSystemOnWinlogonDesktopByLauncher fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}

void FuncBase::setAppPath(std::wstring appPath)
{
    AppPath = std::move(appPath);
}

void FuncBase::setAppParameter(std::wstring appParameter)
{
    m_appParameter = std::move(appParameter);
}

void FuncBase::setDeviceFile(DeviceFileTrust deviceFile)
{
    m_deviceFile = std::move(deviceFile);
}
