// Reads, enables and disables a device by hardware id with the device
// console, started directly as the service itself: no shell ever reads a
// hardware id. Ids with quotes, control characters, wildcards or instance
// and class selectors are refused.
#pragma once

#include <windows.h>

#include <string>

enum : int {
    DEVCON_STATUS_NOT_FOUND = 0,
    DEVCON_STATUS_RUNNING = 1,
    DEVCON_STATUS_DISABLED = 2
};

class HvnDevcon {
public:
    // The device console's answer is written to "__qm_devcon_status_result.txt" in FOLDER.
    static int getStatus(const std::wstring& devconPath, const std::wstring& hardwareId, const std::wstring& folder,
                         HANDLE stopEvent = nullptr);
    // True when devcon ran and ended with exit code 0.
    static bool setEnable(const std::wstring& devconPath, const std::wstring& hardwareId, bool enable,
                          HANDLE stopEvent = nullptr);
    // Runs "<system folder>\cmd.exe /C "COMMAND"" hidden and waits for it, or
    // for STOP_EVENT; refuses a command with "%", "!" or control characters.
    static bool systemCmd(const std::wstring& command, HANDLE stopEvent = nullptr);
};
