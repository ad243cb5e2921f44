/*
 * Sends an arrow key that follows the screen's rotation. execute gives the display helper the
 * event's desktop type, asks it for the orientation and turns the configured direction with turn.
 * The result maps to one of four key-code strings. On the winlogon desktop only those four strings
 * may reach the key program, which runs as the system account. On the normal desktop the program
 * runs as the current user with whatever parameter was computed.
 */
#include "Func0011SmartArrow.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "QMRecords.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

namespace {

// Clockwise order: a screen turned by 90 degrees turns each arrow one place on.
const wchar_t* const kDirections[] = {L"Left", L"Up", L"Right", L"Down"};
// The order matches kDirections: index i of one is the key code of the other, so "Up" gives
// "0,0,0,38".
const wchar_t* const kKeyCodes[] = {L"0,0,0,37", L"0,0,0,38", L"0,0,0,39", L"0,0,0,40"};

int directionIndex(const std::wstring& direction)
{
    for (int i = 0; i < 4; ++i)
        if (direction == kDirections[i])
            return i;
    return -1;
}

} // namespace

Func0011SmartArrow::~Func0011SmartArrow() = default;

std::wstring Func0011SmartArrow::turn(const std::wstring& direction, int orientation)
{
    int i = directionIndex(direction);
    if (i < 0)
        return direction;
    // Only 90, 180 and 270 turn; any other value keeps the direction. For example, "Left" at 270
    // is (0+3)%4, "Down", and "Down" at 90 is (3+1)%4, "Left".
    int quarter = 0;
    if (orientation == 90)
        quarter = 1;
    else if (orientation == 180)
        quarter = 2;
    else if (orientation == 270)
        quarter = 3;
    return kDirections[(i + quarter) % 4];
}

std::wstring Func0011SmartArrow::getSmartParameter()
{
    int orientation = m_sightbox.getOrientation(serviceStoppingEvent());
    std::wstring direction = turn(m_appParameter, orientation);
    int i = directionIndex(direction);
    // A direction that is not one of the four passes through as written.
    return i < 0 ? direction : std::wstring(kKeyCodes[i]);
}

bool Func0011SmartArrow::execute(DWORD eventWeType, const wchar_t* enterLine, const wchar_t* parameterLine)
{
    gLog.log(enterLine);
    // The helper gets the desktop type before the orientation is asked for.
    m_sightbox.m_weType = eventWeType;
    std::wstring parameter = getSmartParameter();
    gLog.log(parameterLine, parameter.c_str());
    std::wstring path = AppPath;
    if (eventWeType == WT_WINLOGON) {
        // As the system account the key program gets one of the four key
        // codes, never text of the user's.
        bool keyCode = false;
        for (const wchar_t* code : kKeyCodes)
            keyCode = keyCode || parameter == code;
        if (!keyCode) {
            SystemStartPolicy::refuse(path, L"the smart arrow sends only the four arrow keys as the system account");
            return false;
        }
        SystemCommand command;
        // If the policy returns false, the press ends without starting anything.
        if (!SystemStartPolicy::composed(FunctionCode, path, parameter, &command))
            return false;
        return runUntilStopped([command] { return runAsSystemOnWinlogonDesktop(command, false, true); },
                               serviceStoppingEvent(), L"Func0011SmartArrow::executeOnWinlogon");
    }
    // The normal path passes the computed parameter with no key-code check.
    return runUntilStopped([path, parameter] { return runAsCurrentUserOnDefaultDesktop(path, parameter, false, true); },
                           serviceStoppingEvent(), L"Func0011SmartArrow::executeOnNormal");
}

bool Func0011SmartArrow::executeOnNormal()
{
    return execute(WT_NORMAL, L"Func0011SmartArrow::executeOnNormal enter",
                   L"Func0011SmartArrow::executeOnNormal smartParameter=%s");
}

bool Func0011SmartArrow::executeOnWinlogon()
{
    return execute(WT_WINLOGON, L"Func0011SmartArrow::executeOnWinlogon enter",
                   L"Func0011SmartArrow::executeOnWinlogon smartParameter=%s");
}
