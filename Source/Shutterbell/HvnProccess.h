// Process helpers of the camera trigger.
#pragma once

#include <windows.h>

class HvnProccess {
public:
    // Runs APPLICATION (a full path) with COMMANDLINE (at most 260
    // characters, the program's quoted path first), hidden, and waits for it.
    // True when it ran and ended; its exit code goes to EXITCODE.
    static bool create(const wchar_t* application, const wchar_t* commandLine, DWORD* exitCode);
    // True when a process of any session runs NAME (compared without case).
    static bool findProcessByName(const wchar_t* name);
    // True when process PID runs NAME (compared without case).
    static bool processHasName(DWORD pid, const wchar_t* name);
};
