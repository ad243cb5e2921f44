/*
 * Starts the configured camera trigger program through startProgramAndWait. On the normal desktop
 * it runs as the current user on the default desktop; on the winlogon desktop it runs as the
 * system account. The whole object is passed in. An empty AppPath fails before anything starts.
 */
#include "Func000eCameraTrigger.h"

#include "CHVLog.h"
#include "StartedProgram.h"

Func000eCameraTrigger::~Func000eCameraTrigger() = default;

bool Func000eCameraTrigger::executeOnNormal()
{
    gLog.log(L"Func000eCameraTrigger::executeOnNormal AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func000eCameraTrigger::executeOnNormal fail, no program to start");
        return false;
    }
    return startProgramAndWait(*this, StartAs::CurrentUserOnDefault, L"Func000eCameraTrigger::executeOnNormal");
}

bool Func000eCameraTrigger::executeOnWinlogon()
{
    gLog.log(L"Func000eCameraTrigger::executeOnWinlogon AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func000eCameraTrigger::executeOnWinlogon fail, no program to start");
        return false;
    }
    return startProgramAndWait(*this, StartAs::SystemOnWinlogon, L"Func000eCameraTrigger::executeOnWinlogon");
}
