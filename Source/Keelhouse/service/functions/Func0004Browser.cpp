#include "Func0004Browser.h"

#include "CHVLog.h"
#include "HvnProccess.h"

Func0004Browser::~Func0004Browser() = default;

bool Func0004Browser::executeOnNormal()
{
    gLog.log(L"Func0004Browser::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(), m_appParameter.c_str());
    if (AppPath.empty())
        return true;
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
    if (AppPath.empty())
        return true;
    if (!runAsSystemOnWinlogonDesktop(AppPath, L"/" + m_appParameter, true, false)) {
        gLog.log(L"Func0004Browser::executeOnWinlogon runAsSystemOnWinlogonDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}
