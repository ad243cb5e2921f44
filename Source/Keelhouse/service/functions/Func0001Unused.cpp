/*
 * Both layers' handlers only log and return true, so a release on an unassigned button never
 * counts as a failure.
 */
#include "Func0001Unused.h"

#include "CHVLog.h"

Func0001Unused::~Func0001Unused() = default;

bool Func0001Unused::executeOnNormal()
{
    gLog.log(L"Func0001Unused::executeOnNormal, do nothing");
    return true;
}

bool Func0001Unused::executeOnWinlogon()
{
    gLog.log(L"Func0001Unused::executeOnWinlogon, do nothing");
    return true;
}
