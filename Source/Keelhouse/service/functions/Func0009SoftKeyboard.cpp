#include "Func0009SoftKeyboard.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

Func0009SoftKeyboard::~Func0009SoftKeyboard() = default;

bool Func0009SoftKeyboard::executeOnNormal()
{
    gLog.log(L"Func0009SoftKeyboard::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (!runAsCurrentUserOnDefaultDesktop(AppPath, m_appParameter, false, false)) {
        gLog.log(L"Func0009SoftKeyboard::executeOnNormal runAsCurrentUserOnDefaultDesktop fail, AppPath=%s "
                 L"AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return true;
}

bool Func0009SoftKeyboard::executeOnWinlogon()
{
    gLog.log(L"Func0009SoftKeyboard::executeOnWinlogon");
    // The launcher logs its own failures.
    return runAsSystemOnWinlogonDesktopByLauncher(SystemStartPolicy::serviceFolder() + L"\\Keycaddy.exe",
                                                  m_appParameter, true, false);
}
