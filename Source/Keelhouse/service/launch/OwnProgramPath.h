// The service program's own full path, read the one way all its parts read
// it. The service joins file names to its folder in MAX_PATH buffers (its
// tools, Quillmark.xml), so a path that leaves no room for the longest of
// them is refused, never cut.
#pragma once

#include <windows.h>

#include <string>

struct OwnProgramPath {
    // Empty when refused.
    std::wstring path;
    // ERROR_FILENAME_EXCED_RANGE for a path over the limit, else the
    // system's error; 0 with a path.
    DWORD error = 0;
    // Why there is no path, in one line without its caller's name.
    std::wstring problem;
};

OwnProgramPath readOwnProgramPath();
// The path, or empty with the problem logged in one line under CALLER's
// name and, when PROBLEM is given, put there.
std::wstring ownProgramPath(const wchar_t* caller, std::wstring* problem = nullptr);
// Its folder without the trailing backslash, the same way.
std::wstring ownProgramFolder(const wchar_t* caller, std::wstring* problem = nullptr);

// Tests stand in for what the system gives as the program's path (null: the
// system again).
void setOwnProgramPathForTest(const wchar_t* path);
