// Lampwick's one argument is "program/parameters": the program is its full
// path in normal form (drive, "\" only, no "." or ".."), so the first "/"
// ends it. An argument whose longer "/"-ended prefix also names some other
// existing file could be read two ways, and is refused.
#pragma once

#include <string>

bool splitLauncherArgument(const std::wstring& argument, std::wstring* application, std::wstring* parameters);

// Starts APPLICATION with PARAMETERS alone as its command line on
// "Winsta0\winlogon" with the caller's show state, waits for it and returns
// its exit code; on failure the system's error code.
unsigned long launchOnWinlogon(const std::wstring& argument, bool useShow, unsigned short show);
