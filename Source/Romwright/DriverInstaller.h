// Running the driver installer from a private folder of the temporary folder.
#pragma once

#include <windows.h>

#include <string>

// A new folder below PARENT named "<BASE>_<random>", writable only by the
// caller, the administrators and the system account; never an existing one.
bool CreatePrivateFolder(const std::wstring& parent, const std::wstring& base, std::wstring* folder);
// Writes DATA to a new file (an existing file is an error).
bool WriteNewFile(const std::wstring& path, const void* data, DWORD size);
BOOL LaunchAndWait(const wchar_t* program, const wchar_t* arguments);
// Deletes FOLDER and what it holds; links are removed, never followed. Kept
// whole (TRUE) while the debug log is on.
BOOL DeleteDirectoryTree(const wchar_t* folder);
