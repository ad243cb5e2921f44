#include "Func000eCameraTrigger.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

Func000eCameraTrigger::~Func000eCameraTrigger() = default;

bool Func000eCameraTrigger::executeOnNormal()
{
    gLog.log(L"Func000eCameraTrigger::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    std::wstring path = AppPath, parameter = m_appParameter;
    bool ok = runUntilStopped([path, parameter] { return runAsCurrentUserOnDefaultDesktop(path, parameter, false, true); },
                              serviceStoppingEvent(), L"Func000eCameraTrigger::executeOnNormal");
    if (!ok)
        gLog.log(L"Func000eCameraTrigger::executeOnNormal runAsCurrentUserOnDefaultDesktop fail, AppPath=%s "
                 L"AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
    return ok;
}

bool Func000eCameraTrigger::executeOnWinlogon()
{
    gLog.log(L"Func000eCameraTrigger::executeOnWinlogon AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    SystemCommand command;
    bool ok = SystemStartPolicy::configured(FunctionCode, AppPath, m_appParameter, &command) &&
              runUntilStopped([command] { return runAsSystemOnWinlogonDesktop(command, false, true); },
                              serviceStoppingEvent(), L"Func000eCameraTrigger::executeOnWinlogon");
    if (!ok)
        gLog.log(L"Func000eCameraTrigger::executeOnWinlogon runAsSystemOnWinlogonDesktop fail, AppPath=%s "
                 L"AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
    return ok;
}
