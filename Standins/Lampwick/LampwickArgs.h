// Lampwick's one argument is "application/parameters". Paths and parameters
// may both hold "/", so the application is the shortest prefix, ending before
// a "/" or at the end, that names an existing file: a "/" inside an existing
// program's path always ends a folder, never a file.
#pragma once

#include <string>

bool splitLauncherArgument(const std::wstring& argument, std::wstring* application, std::wstring* parameters);

// Starts APPLICATION with PARAMETERS alone as its command line on
// "Winsta0\winlogon" with the caller's show state, waits for it and returns
// its exit code; on failure the system's error code.
unsigned long launchOnWinlogon(const std::wstring& argument, bool useShow, unsigned short show);
