/*
 * Starts the soft keyboard. The normal layer runs the configured program with its stored parameter
 * as the console user. The Winlogon layer ignores AppPath and runs Keycaddy.exe from the service's
 * folder; the parameter must be one configured for this function before SystemStartPolicy::ownTool
 * composes it for the launcher.
 */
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
    // The keyboard launcher is fixed; its parameter must be one the administrator gave this function.
    std::wstring tool = SystemStartPolicy::serviceFolder() + L"\\Keycaddy.exe";
    // The check comes before composing, so a refused parameter never reaches the launcher.
    if (!SystemStartPolicy::configuredParameter(FunctionCode, m_appParameter)) {
        SystemStartPolicy::refuse(tool, L"parameters are not the administrator's for this function");
        return false;
    }
    SystemCommand command;
    // The launcher logs its own failures.
    return SystemStartPolicy::ownTool(tool, m_appParameter, &command) &&
           runAsSystemOnWinlogonDesktopByLauncher(command, true, false);
}
