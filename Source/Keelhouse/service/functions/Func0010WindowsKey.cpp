#include "Func0010WindowsKey.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

Func0010WindowsKey::~Func0010WindowsKey() = default;

bool Func0010WindowsKey::executeOnNormal()
{
    gLog.log(L"Func0010WindowsKey::executeOnNormal enter, AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    SystemCommand command;
    bool ok = SystemStartPolicy::configured(FunctionCode, AppPath, m_appParameter, &command) &&
              runUntilStopped([command] { return runAsSystemOnDefaultDesktop(command); }, serviceStoppingEvent(),
                              L"Func0010WindowsKey::executeOnNormal");
    if (!ok)
        gLog.log(L"Func0010WindowsKey::executeOnNormal runAsSystemOnDefaultDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
    return ok;
}
