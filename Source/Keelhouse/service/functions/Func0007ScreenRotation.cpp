/*
 * Runs the rotation program, as the console user or as SYSTEM on the Winlogon desktop, and waits
 * through runUntilStopped so the service-stopping event can end the wait. The lambdas capture
 * copies of the path, the parameter and the composed command.
 */
#include "Func0007ScreenRotation.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

Func0007ScreenRotation::~Func0007ScreenRotation() = default;

std::wstring Func0007ScreenRotation::getRotationParameter() const
{
    // Only an exact match counts: "90 Degrees" gives "/ScreenRotation 90", while "90 degrees" or
    // an empty parameter gives "/ScreenRotation 0".
    std::wstring angle = L"0";
    if (m_appParameter == L"90 Degrees")
        angle = L"90";
    else if (m_appParameter == L"180 Degrees")
        angle = L"180";
    else if (m_appParameter == L"270 Degrees")
        angle = L"270";
    return L"/ScreenRotation " + angle;
}

bool Func0007ScreenRotation::executeOnNormal()
{
    gLog.log(L"Func0007ScreenRotation::executeOnNormal");
    std::wstring path = AppPath, parameter = getRotationParameter();
    return runUntilStopped([path, parameter] { return runAsCurrentUserOnDefaultDesktop(path, parameter, false, true); },
                           serviceStoppingEvent(), L"Func0007ScreenRotation::executeOnNormal");
}

bool Func0007ScreenRotation::executeOnWinlogon()
{
    gLog.log(L"Func0007ScreenRotation::executeOnWinlogon");
    std::wstring path = AppPath, parameter = getRotationParameter();
    SystemCommand command;
    // A refused composition fails before anything starts.
    if (!SystemStartPolicy::composed(FunctionCode, path, parameter, &command))
        return false;
    return runUntilStopped([command] { return runAsSystemOnWinlogonDesktop(command, false, true); },
                           serviceStoppingEvent(), L"Func0007ScreenRotation::executeOnWinlogon");
}
