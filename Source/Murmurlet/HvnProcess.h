// Starts a program as the user who sits at the console, on that user's
// default desktop.
#pragma once

#include <windows.h>

#include <string>

// The session calls that cannot fail under Wine (it always has a console
// user); tests replace them to reach "no session" and "nobody logged on"
// (and the wait between tries, to skip its ten seconds).
struct SessionCalls {
    DWORD (*activeConsoleSessionId)();
    BOOL (*queryUserToken)(ULONG sessionId, PHANDLE token);
    void (*sleep)(DWORD ms);
};
extern SessionCalls gSessionCalls;

class HvnProcess {
public:
    static bool createAsCurrentUserOnDefaultDesktop(const std::wstring& path, const std::wstring& commandLine);
    // A primary token of the console session's user, or null.
    static HANDLE getCurrentUserToken();
    static bool createAs(HANDLE token, const std::wstring& path, const std::wstring& commandLine);
};
