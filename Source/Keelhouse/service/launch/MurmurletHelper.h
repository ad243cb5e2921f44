// Shows a start-up failure to the user: starts the message-box program
// beside the service and returns at once.
#pragma once

#include <windows.h>

class MurmurletHelper {
public:
    static void pop(const wchar_t* text);
    // Tests point it elsewhere so that no message box appears.
    static void setProgramPathForTest(const wchar_t* path);

private:
    static bool createProcess(const wchar_t* application, wchar_t* commandLine);
};
