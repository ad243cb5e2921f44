#include "SystemStartPolicy.h"

#include "CHVLog.h"
#include "GloabInit.h"

#include <windows.h>

#include <mutex>

namespace {

std::mutex gAdminPathsLock;
std::vector<std::wstring> gAdminAppPaths;

// Full path with "..", "." and "/" resolved; empty when it cannot be had.
std::wstring fullPath(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return std::wstring();
    std::wstring out(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, &out[0], nullptr);
    if (got == 0 || got >= need)
        return std::wstring();
    out.resize(got);
    return out;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

void replaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

} // namespace

AppPathRoots AppPathRoots::ofThisProcess()
{
    AppPathRoots roots;
    wchar_t windows[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        roots.systemRoot = windows;
        roots.homeDrive = roots.systemRoot.substr(0, roots.systemRoot.find(L'\\'));
    }
    roots.installPath = SystemStartPolicy::serviceFolder();
    return roots;
}

std::wstring expandAppPathPlaceholders(const std::wstring& text, const AppPathRoots& roots)
{
    std::wstring out = text;
    if (out.find(L"%HomeDrive%") != std::wstring::npos)
        replaceAll(out, L"%HomeDrive%", roots.homeDrive);
    else if (out.find(L"%InstallPath%") != std::wstring::npos)
        replaceAll(out, L"%InstallPath%", roots.installPath);
    else
        replaceAll(out, L"%SystemRoot%", roots.systemRoot);
    return out;
}

void SystemStartPolicy::setAdminAppPaths(const std::vector<std::wstring>& appPaths)
{
    std::lock_guard<std::mutex> lock(gAdminPathsLock);
    gAdminAppPaths = appPaths;
}

bool SystemStartPolicy::isAdminControlled(const std::wstring& program, const std::wstring& serviceFolder,
                                          const std::vector<std::wstring>& adminAppPaths, const AppPathRoots& roots)
{
    std::wstring full = fullPath(program);
    if (full.empty())
        return false;
    size_t cut = full.find_last_of(L'\\');
    std::wstring folder = fullPath(serviceFolder);
    if (cut != std::wstring::npos && cut + 1 < full.size() && !folder.empty() &&
        sameIgnoringCase(full.substr(0, cut), folder))
        return true;
    for (const std::wstring& appPath : adminAppPaths) {
        std::wstring allowed = fullPath(expandAppPathPlaceholders(appPath, roots));
        if (!allowed.empty() && sameIgnoringCase(full, allowed))
            return true;
    }
    return false;
}

bool SystemStartPolicy::allowAsSystem(const std::wstring& program)
{
    std::vector<std::wstring> adminAppPaths;
    {
        std::lock_guard<std::mutex> lock(gAdminPathsLock);
        adminAppPaths = gAdminAppPaths;
    }
    if (isAdminControlled(program, serviceFolder(), adminAppPaths, AppPathRoots::ofThisProcess()))
        return true;
    gLog.log(L"SystemStartPolicy::allowAsSystem refused, not an administrator-controlled program: %s",
             program.c_str());
    return false;
}

std::wstring SystemStartPolicy::serviceFolder()
{
    // Empty before the start-up set it: then nothing counts as the service's own.
    return gKeelhouseFilePath;
}
