#include "Func0010WindowsKey.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "StoppableWait.h"

Func0010WindowsKey::~Func0010WindowsKey() = default;

bool Func0010WindowsKey::executeOnNormal()
{
    gLog.log(L"Func0010WindowsKey::executeOnNormal enter, AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    SystemCommand command;
    HANDLE process = nullptr;
    if (!SystemStartPolicy::configured(FunctionCode, AppPath, m_appParameter, &command) ||
        !HvnProccess::createAsSystemOnDesktop(command, SD_DEFAULT, false, false, nullptr, &process)) {
        gLog.log(L"Func0010WindowsKey::executeOnNormal runAsSystemOnDefaultDesktop fail, AppPath=%s AppParameter=%s",
                 AppPath.c_str(), m_appParameter.c_str());
        return false;
    }
    return waitForStartedProgram(process, PROGRAM_WAIT_BOUND_MS, L"Func0010WindowsKey::executeOnNormal") !=
           ProgramWait::Stopping;
}
