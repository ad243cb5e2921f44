// Which programs the service may start as the system account: any user can
// write button assignments, so only paths that an administrator controls pass.
#pragma once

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

class SystemStartPolicy {
public:
    // The AppPaths of the Functions and default configurations of the loaded
    // device configuration file; replaces the earlier list.
    static void setAdminAppPaths(const std::vector<std::wstring>& appPaths);

    // The one gate of every start as the system account: true when PROGRAM is
    // administrator-controlled, otherwise logs the refusal with the path.
    static bool allowAsSystem(const std::wstring& program);

    // PROGRAM lies directly in SERVICE_FOLDER, or equals (ignoring case, both
    // as full paths) one of ADMIN_APP_PATHS after placeholder expansion.
    static bool isAdminControlled(const std::wstring& program, const std::wstring& serviceFolder,
                                  const std::vector<std::wstring>& adminAppPaths, const AppPathRoots& roots);

    // gKeelhouseFilePath: the service program's folder without the trailing backslash.
    static std::wstring serviceFolder();
};
