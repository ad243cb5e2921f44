#include "Func000eCameraTrigger.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "StoppableWait.h"

Func000eCameraTrigger::~Func000eCameraTrigger() = default;

bool Func000eCameraTrigger::executeOnNormal()
{
    gLog.log(L"Func000eCameraTrigger::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    HANDLE process = nullptr;
    if (!HvnProccess::createAsCurrentUserOnDefaultDesktop(AppPath, m_appParameter, false, false, &process)) {
        gLog.log(L"Func000eCameraTrigger::executeOnNormal runAsCurrentUserOnDefaultDesktop fail, AppPath=%s "
                 L"AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return waitForStartedProgram(process, PROGRAM_WAIT_BOUND_MS, L"Func000eCameraTrigger::executeOnNormal") !=
           ProgramWait::Stopping;
}

bool Func000eCameraTrigger::executeOnWinlogon()
{
    gLog.log(L"Func000eCameraTrigger::executeOnWinlogon AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    SystemCommand command;
    HANDLE process = nullptr;
    if (!SystemStartPolicy::configured(FunctionCode, AppPath, m_appParameter, &command) ||
        !HvnProccess::createAsSystemOnDesktop(command, SD_WINLOGON, false, false, nullptr, &process)) {
        gLog.log(L"Func000eCameraTrigger::executeOnWinlogon runAsSystemOnWinlogonDesktop fail, AppPath=%s "
                 L"AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return waitForStartedProgram(process, PROGRAM_WAIT_BOUND_MS, L"Func000eCameraTrigger::executeOnWinlogon") !=
           ProgramWait::Stopping;
}
