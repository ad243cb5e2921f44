// What the service may start as the system account. Any user can write
// button assignments, so a system-account start runs exactly a command that
// an administrator configured in the device configuration file, or one of
// the service's fixed tools started by its own function; nothing else.
#pragma once

#include "DeviceFileTrust.h"

#include <windows.h>

#include <string>
#include <vector>

// What the "%HomeDrive%", "%InstallPath%" and "%SystemRoot%" placeholders of an AppPath stand for.
struct AppPathRoots {
    std::wstring homeDrive;
    std::wstring installPath;
    std::wstring systemRoot;

    static AppPathRoots ofThisProcess();
};

// Replaces the first placeholder kind present ("%HomeDrive%", else
// "%InstallPath%", else "%SystemRoot%"), every occurrence of it, case-sensitively.
std::wstring expandAppPathPlaceholders(const std::wstring& text, const AppPathRoots& roots);

// One (AppPath, AppParameter) pair of the device configuration file and the
// function code of the record it came from. LOGON_SCREEN: the device lists
// that function in WinLogonFunctionIds (the start-up sets it from the file).
struct AdminPair {
    DWORD functionCode;
    std::wstring appPath;
    std::wstring appParameter;
    bool logonScreen = true;
};

// A command that passed the rule: the program as a normalised full path and
// its parameters. Only SystemStartPolicy makes one.
class SystemCommand {
public:
    const std::wstring& program() const { return m_program; }
    const std::wstring& parameters() const { return m_parameters; }
    // The command may start on the logon screen: its pair belongs to a
    // function the device offers there, or it is one of the fixed tools.
    bool logonScreen() const { return m_logonScreen; }

private:
    friend class SystemStartPolicy;
    std::wstring m_program;
    std::wstring m_parameters;
    bool m_logonScreen = false;
};

class SystemStartPolicy {
public:
    // The pairs of the loaded device configuration file (its Function records
    // and the default configurations); replaces the earlier set.
    static void setAdminPairs(const std::vector<AdminPair>& pairs);
    // The pairs of the device configuration file FILE, taken only when no
    // user can change that file: otherwise none is taken and nothing starts
    // on the logon screen (one line).
    static void setAdminPairsFromFile(const DeviceFileTrust& file, const std::vector<AdminPair>& pairs);

    // (APP_PATH, APP_PARAMETER) equals a pair that the administrator gave
    // FUNCTION_CODE, the path compared as a normalised full path.
    static bool configured(DWORD functionCode, const std::wstring& appPath, const std::wstring& appParameter,
                           SystemCommand* command);
    // The same pair under any function code: for callers that name no function.
    static bool configuredForAnyFunction(const std::wstring& appPath, const std::wstring& appParameter,
                                         SystemCommand* command);
    // APP_PATH is a program the administrator gave FUNCTION_CODE, and
    // PARAMETERS are numbers and fixed words that the function composed.
    static bool composed(DWORD functionCode, const std::wstring& appPath, const std::wstring& parameters,
                         SystemCommand* command);
    // APP_PARAMETER is one the administrator gave FUNCTION_CODE for the logon screen.
    static bool configuredParameter(DWORD functionCode, const std::wstring& appParameter);
    // One of the service's own tools, at a path the service computed, with
    // the arguments its function built.
    static bool ownTool(const std::wstring& toolPath, const std::wstring& parameters, SystemCommand* command);

    // The last check before a system-account start: PROGRAM and its folder
    // cannot be changed by anyone but an administrator, no folder above it,
    // up to the drive's root, can be swapped, and none of them is a junction
    // or symbolic link.
    static bool filesSafe(const std::wstring& program);
    // The same for a start as the console user USER, who may change them too.
    static bool filesSafeForUser(const std::wstring& program, PSID user);
    // A start with the service's own token (devcon, the command interpreter,
    // the message-box program): PROGRAM in normal form and its files safe.
    static bool serviceStartSafe(const std::wstring& program);
    // Empty when nobody but the system, the administrators (and ALSO_ALLOWED)
    // can change PATH or swap a folder on its way; otherwise why, WHAT naming
    // the file in the reason ("program").
    static std::wstring whyChangeable(const std::wstring& path, const wchar_t* what, PSID alsoAllowed);

    // The button assignments are the machine's ("SettingBased" other than
    // "User"): written by whichever user refreshed last, so a program started
    // as the console user must pass filesSafeForUser. True until set.
    static void setAssignmentsMachineWide(bool machineWide);
    static bool assignmentsMachineWide();
    // Refuses COMMAND (one refusal line) when it is not for the logon screen.
    static bool allowedOnLogonScreen(const SystemCommand& command);

    // Null when the service may hand PATH to a start as the console user:
    // never a network, device or "\\?\" path, which the service would open
    // with the system account's rights; otherwise why not.
    static const wchar_t* notLocalUserPath(const std::wstring& path);

    // Null when PATH is a full path in its one normal form (on a drive, "\"
    // only, no "." or "..", no short names, trailing dots or spaces, quotes,
    // "%" or control characters); otherwise why not.
    static const wchar_t* notNormalForm(const std::wstring& path);

    // gKeelhouseFilePath: the service program's folder without the trailing backslash.
    static std::wstring serviceFolder();

    // One debug-log line naming the program and the reason.
    static void refuse(const std::wstring& program, const wchar_t* reason);
};
