// Runs the display tool beside the service: display power, and the screen
// orientation it returns as its exit code.
#pragma once

#include <windows.h>

#include <string>

class SightboxToolHelper {
public:
    SightboxToolHelper();

    // PARAMETER is at most 1023 characters. STOP_EVENT, when given, also ends the wait.
    bool runTool(const std::wstring& parameter, DWORD* exitCode, HANDLE stopEvent = nullptr);
    bool power(bool on, HANDLE stopEvent = nullptr);
    // Degrees (0, 90, 180 or 270), or -1 when the tool could not be run.
    int getOrientation(HANDLE stopEvent = nullptr);

    std::wstring m_toolPath;
    DWORD m_weType; // work environment of the event being served; set by the owner
};
