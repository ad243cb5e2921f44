/*
 * Starts the configured Windows-key program as the system account on the default desktop through
 * startProgramAndWait. An empty AppPath fails first.
 */
#include "Func0010WindowsKey.h"

#include "CHVLog.h"
#include "StartedProgram.h"

Func0010WindowsKey::~Func0010WindowsKey() = default;

bool Func0010WindowsKey::executeOnNormal()
{
    gLog.log(L"Func0010WindowsKey::executeOnNormal enter, AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func0010WindowsKey::executeOnNormal fail, no program to start");
        return false;
    }
    return startProgramAndWait(*this, StartAs::SystemOnDefault, L"Func0010WindowsKey::executeOnNormal");
}
