/*
 * Starts the configured browser program with "/" and the parameter, so "Edge" gives "/Edge". The
 * normal layer runs it as the console user with any stored parameter. On Winlogon the parameter
 * must be one of two exact words, and the command must pass SystemStartPolicy::composed before it
 * runs as SYSTEM on the Winlogon desktop.
 */
#include "Func0004Browser.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

Func0004Browser::~Func0004Browser() = default;

bool Func0004Browser::executeOnNormal()
{
    gLog.log(L"Func0004Browser::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(), m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func0004Browser::executeOnNormal fail, no program to start");
        return false;
    }
    if (!runAsCurrentUserOnDefaultDesktop(AppPath, L"/" + m_appParameter, true, false)) {
        gLog.log(L"Func0004Browser::executeOnNormal runAsCurrentUserOnDefaultDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}

bool Func0004Browser::executeOnWinlogon()
{
    gLog.log(L"Func0004Browser::executeOnWinlogon AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func0004Browser::executeOnWinlogon fail, no program to start");
        return false;
    }
    // The browser choice is one of two words; the program is the administrator's.
    SystemCommand command;
    // The match is exact and case-sensitive, so "edge" is refused.
    bool known = m_appParameter == L"Edge" || m_appParameter == L"IE";
    if (!known)
        SystemStartPolicy::refuse(AppPath, L"browser parameter is neither \"Edge\" nor \"IE\"");
    // Short-circuit order: an unknown word never reaches composition, and a refused composition
    // never starts. All three failures share one log line.
    if (!known || !SystemStartPolicy::composed(FunctionCode, AppPath, L"/" + m_appParameter, &command) ||
        !runAsSystemOnWinlogonDesktop(command, true, false)) {
        gLog.log(L"Func0004Browser::executeOnWinlogon runAsSystemOnWinlogonDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}
