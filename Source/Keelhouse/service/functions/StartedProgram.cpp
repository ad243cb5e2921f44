/*
 * Starts the program behind a function in one of three ways and then waits for it. start chooses
 * the launch path from StartAs, startName gives that path's name for the log, and
 * startProgramAndWait joins them to waitForStartedProgram. A failed start is logged and returns
 * false before any wait. After a successful start, the process handle goes straight into the
 * bounded wait.
 */
#include "StartedProgram.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "StoppableWait.h"
#include "SystemStartPolicy.h"

namespace {

bool start(const FuncBase& func, StartAs how, HANDLE* process)
{
    // The current-user path skips the policy lookup below. Only a system start needs
    // SystemStartPolicy to yield a command.
    if (how == StartAs::CurrentUserOnDefault)
        return HvnProccess::createAsCurrentUserOnDefaultDesktop(func.AppPath, func.m_appParameter, false, false,
                                                                process);
    SystemCommand command;
    // Only SystemOnWinlogon picks SD_WINLOGON. SystemOnDefault, or any other value, falls to
    // SD_DEFAULT.
    DWORD desktop = how == StartAs::SystemOnWinlogon ? SD_WINLOGON : SD_DEFAULT;
    return SystemStartPolicy::configured(func.FunctionCode, func.AppPath, func.m_appParameter, &command) &&
           HvnProccess::createAsSystemOnDesktop(command, desktop, false, false, nullptr, process);
}

const wchar_t* startName(StartAs how)
{
    switch (how) {
    case StartAs::CurrentUserOnDefault:
        return L"runAsCurrentUserOnDefaultDesktop";
    case StartAs::SystemOnDefault:
        return L"runAsSystemOnDefaultDesktop";
    default:
        return L"runAsSystemOnWinlogonDesktop";
    }
}

} // namespace

bool startProgramAndWait(const FuncBase& func, StartAs how, const wchar_t* caller)
{
    HANDLE process = nullptr;
    if (!start(func, how, &process)) {
        gLog.log(L"%s %s fail, AppPath=%s AppParameter=%s", caller, startName(how), func.AppPath.c_str(),
                 func.m_appParameter.c_str());
        return false;
    }
    // Only a Stopping result counts as failure. Every other wait result returns true.
    return waitForStartedProgram(process, PROGRAM_WAIT_BOUND_MS, caller) != ProgramWait::Stopping;
}
