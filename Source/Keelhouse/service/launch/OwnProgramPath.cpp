/*
 * Reads the service program's own path, or the path set by setOwnProgramPathForTest, and refuses
 * one too long for the file names joined to its folder. readOwnProgramPath reports the outcome as
 * an OwnProgramPath with a system error and a one-line problem. ownProgramPath logs that problem
 * under the caller's name. ownProgramFolder builds on it and drops the last path element.
 */
#include "OwnProgramPath.h"

#include "CHVLog.h"

#include <algorithm>

namespace {

// Characters of the longest file name the service joins to its folder
// ("Tailorbox.exe", "Murmurlet.exe", "Quillmark.xml").
const size_t LONGEST_NAME_BESIDE_SERVICE = 13;

// Kept apart from the string so that a test can set even an empty path; null turns it off again.
bool gPathForTestSet = false;
std::wstring gPathForTest;

// The most characters PATH may have: MAX_PATH less its NUL, and less what
// the longest name beside it needs beyond the program's own name.
size_t ownProgramPathLimit(const std::wstring& path)
{
    const size_t cut = path.find_last_of(L'\\');
    // A path without a backslash counts whole as the program's name.
    const size_t name = cut == std::wstring::npos ? path.size() : path.size() - cut - 1;
    const size_t most = MAX_PATH - 1;
    // Example: for "C:\Svc\K.exe" the name has 5 characters, so the limit is 259 - (13 - 5) = 251,
    // which leaves room to swap the name for a 13-character one within 259 characters plus NUL. A
    // name of 13 or more characters gives the full 259.
    return most - (LONGEST_NAME_BESIDE_SERVICE - std::min(name, LONGEST_NAME_BESIDE_SERVICE));
}

} // namespace

OwnProgramPath readOwnProgramPath()
{
    OwnProgramPath own;
    std::wstring path;
    if (gPathForTestSet) {
        path = gPathForTest;
    } else if (!getProgramPath(path)) {
        // Taken right after the failure, before any other call can change it.
        own.error = GetLastError();
        own.problem = L"GetModuleFileName fail, GetLastError:" + std::to_wstring(own.error);
        return own;
    }
    const size_t limit = ownProgramPathLimit(path);
    // Refused, never cut: the path stays empty and the error tells the caller why.
    if (path.size() > limit) {
        own.error = ERROR_FILENAME_EXCED_RANGE;
        own.problem = L"the program's path is too long (" + std::to_wstring(path.size()) + L" characters, at most " +
                      std::to_wstring(limit) + L")";
        return own;
    }
    own.path = path;
    return own;
}

std::wstring ownProgramPath(const wchar_t* caller, std::wstring* problem)
{
    const OwnProgramPath own = readOwnProgramPath();
    if (own.path.empty())
        gLog.log(L"%s %s", caller, own.problem.c_str());
    // Written on success too, where the problem is empty, so an old text in PROBLEM is cleared.
    if (problem != nullptr)
        *problem = own.problem;
    return own.path;
}

std::wstring ownProgramFolder(const wchar_t* caller, std::wstring* problem)
{
    const std::wstring path = ownProgramPath(caller, problem);
    const size_t cut = path.find_last_of(L'\\');
    // For "C:\x.exe" this gives "C:", without the backslash.
    if (cut != std::wstring::npos)
        return path.substr(0, cut);
    // An empty path was logged by ownProgramPath already; only a non-empty path without a
    // backslash is logged here, and its problem replaces the one given before.
    if (!path.empty()) {
        gLog.log(L"%s the program's path names no folder: %s", caller, path.c_str());
        if (problem != nullptr)
            *problem = L"the program's path names no folder";
    }
    return std::wstring();
}

void setOwnProgramPathForTest(const wchar_t* path)
{
    gPathForTestSet = path != nullptr;
    gPathForTest = path != nullptr ? path : L"";
}
