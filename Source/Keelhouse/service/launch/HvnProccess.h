// The service's four ways of starting a program: as the console user, as the
// system account on the console's default or logon desktop (directly or
// through Lampwick), and as the service itself.
#pragma once

#include "SystemStartPolicy.h"

#include <windows.h>

#include <string>

// Desktop selector; any other value means the default desktop.
enum : DWORD {
    SD_DEFAULT = 0,
    SD_WINLOGON = 1
};

class HvnProccess {
public:
    // With PROCESS, nothing waits: the started process's handle goes there
    // for the caller to wait on and close. While the assignments are
    // machine-wide the program must pass SystemStartPolicy::filesSafeForUser.
    static bool createAsCurrentUserOnDefaultDesktop(const std::wstring& application, const std::wstring& parameters,
                                                    bool show, bool wait, HANDLE* process = nullptr);
    // Every system-account start runs a SystemCommand: the program and
    // parameters that passed SystemStartPolicy, and only after the program's
    // files proved safe. The forms with text run only an administrator's
    // pair of the device configuration file, of any function.
    static bool createAsSystemOnDesktop(const SystemCommand& command, DWORD desktop, bool show, bool wait,
                                        DWORD* exitCode, HANDLE* process = nullptr);
    static bool createAsSystemOnDesktop(const std::wstring& application, const std::wstring& commandLine,
                                        DWORD desktop, bool show, bool wait, DWORD* exitCode);
    // Starts Lampwick with "program/parameters", the program as its
    // normalised full path; Lampwick starts it on the logon desktop.
    static bool createAsSystemByLauncher(const SystemCommand& command, bool show, bool wait);
    // Every start passes a ProgramStartPermit: once the service is stopping
    // nothing starts.
    static bool createAs(HANDLE token, const std::wstring& application, const std::wstring& commandLine,
                         DWORD desktop, bool show, bool wait, DWORD* exitCode, HANDLE* process = nullptr);
    // Like every start with the service's token, only a program in normal
    // form whose files are safe: COMMAND_LINE begins with its full path.
    static bool create(const std::wstring& commandLine);
    // The same with APPLICATION named (no search, no shell) and standard
    // output written to OUTPUT_PATH, which is created or emptied; empty
    // OUTPUT_PATH leaves the output alone. EXIT_CODE, when given, gets the
    // program's exit code.
    static bool create(const std::wstring& application, const std::wstring& commandLine,
                       const std::wstring& outputPath, DWORD* exitCode = nullptr);

    // Primary tokens that the caller closes.
    static bool getCurrentUserToken(HANDLE* token);
    static bool getLocalSystemToken(HANDLE* token);

    static std::wstring launcherPath();

    // Wine always finds a user at the console; tests put a failing query here
    // (null restores the real one).
    typedef BOOL(WINAPI* QueryUserTokenFn)(ULONG sessionId, PHANDLE token);
    static void setQueryUserTokenForTest(QueryUserTokenFn query);

private:
    static bool startAsSystem(const std::wstring& application, const std::wstring& commandLine, DWORD desktop,
                              bool show, bool wait, DWORD* exitCode, HANDLE* process);
};

bool runAsCurrentUserOnDefaultDesktop(const std::wstring& application, const std::wstring& parameters, bool show,
                                      bool wait);
bool runAsSystemOnDefaultDesktop(const SystemCommand& command);
bool runAsSystemOnWinlogonDesktop(const SystemCommand& command, bool show, bool wait);
bool runAsSystemOnWinlogonDesktopByLauncher(const SystemCommand& command, bool show, bool wait);
bool runAsSystemOnDefaultDesktop(const std::wstring& application, const std::wstring& parameters);
bool runAsSystemOnWinlogonDesktop(const std::wstring& application, const std::wstring& parameters, bool show,
                                  bool wait);
bool runAsSystemOnWinlogonDesktopByLauncher(const std::wstring& application, const std::wstring& parameters,
                                            bool show, bool wait);
