/*
 * Shows or hides the helmdeck by signalling the global named event ShowHideHvnHelmdeck, opened
 * with modify access only. The handle is closed whether SetEvent worked or not, and a missing
 * event fails the press.
 */
#include "Func0013Helmdeck.h"

#include "CHVLog.h"

Func0013Helmdeck::~Func0013Helmdeck() = default;

bool Func0013Helmdeck::executeOnNormal()
{
    gLog.log(L"Func0013Helmdeck::executeOnNormal");
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\ShowHideHvnHelmdeck");
    if (event == nullptr) {
        gLog.log(L"Func0013Helmdeck::executeOnNormal OpenEvent fail, GetLastError=%d", GetLastError());
        return false;
    }
    BOOL set = SetEvent(event);
    CloseHandle(event);
    return set != FALSE;
}

bool Func0013Helmdeck::executeOnWinlogon()
{
    gLog.log(L"Func0013Helmdeck::executeOnWinlogon");
    return executeOnNormal();
}
