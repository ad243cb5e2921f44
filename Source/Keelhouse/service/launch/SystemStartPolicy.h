// What the service may start as the system account. Any user can write
// button assignments, so a system-account start runs exactly a command that
// an administrator configured in the device configuration file, or one of
// the service's fixed tools started by its own function; nothing else.
#pragma once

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
// function code of the record it came from.
struct AdminPair {
    DWORD functionCode;
    std::wstring appPath;
    std::wstring appParameter;
};

// A command that passed the rule: the program as a normalised full path and
// its parameters. Only SystemStartPolicy makes one.
class SystemCommand {
public:
    const std::wstring& program() const { return m_program; }
    const std::wstring& parameters() const { return m_parameters; }

private:
    friend class SystemStartPolicy;
    std::wstring m_program;
    std::wstring m_parameters;
};

class SystemStartPolicy {
public:
    // The pairs of the loaded device configuration file (its Function records
    // and the default configurations); replaces the earlier set.
    static void setAdminPairs(const std::vector<AdminPair>& pairs);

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
    // APP_PARAMETER is one the administrator gave FUNCTION_CODE.
    static bool configuredParameter(DWORD functionCode, const std::wstring& appParameter);
    // One of the service's own tools, at a path the service computed, with
    // the arguments its function built.
    static bool ownTool(const std::wstring& toolPath, const std::wstring& parameters, SystemCommand* command);

    // The last check before a system-account start: PROGRAM and its folder
    // cannot be changed by anyone but an administrator.
    static bool filesSafe(const std::wstring& program);

    // Null when PATH is a full path in its one normal form (on a drive, "\"
    // only, no "." or "..", no short names, trailing dots or spaces, quotes,
    // "%" or control characters); otherwise why not.
    static const wchar_t* notNormalForm(const std::wstring& path);

    // gKeelhouseFilePath: the service program's folder without the trailing backslash.
    static std::wstring serviceFolder();

    // One debug-log line naming the program and the reason.
    static void refuse(const std::wstring& program, const wchar_t* reason);
};
