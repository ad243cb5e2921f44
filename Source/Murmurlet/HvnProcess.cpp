/*
 * Starts a program in the console user's session. getCurrentUserToken finds the active console
 * session through gSessionCalls, takes that session's user token and duplicates it into a primary
 * token. createAs then builds that user's environment and launches the program on
 * "Winsta0\default". Small scope guards release the handles and the environment block on every
 * path.
 */
#include "HvnProcess.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <vector>

namespace {
DWORD realActiveConsoleSessionId()
{
    return WTSGetActiveConsoleSessionId();
}
BOOL realQueryUserToken(ULONG sessionId, PHANDLE token)
{
    return WTSQueryUserToken(sessionId, token);
}

// Closes the handle when it leaves scope, so early returns leak nothing.
struct Handle {
    HANDLE h = nullptr;
    ~Handle()
    {
        if (h != nullptr)
            CloseHandle(h);
    }
};

struct EnvironmentBlock {
    void* p = nullptr;
    ~EnvironmentBlock()
    {
        if (p != nullptr)
            DestroyEnvironmentBlock(p);
    }
};
} // namespace

SessionCalls gSessionCalls = {realActiveConsoleSessionId, realQueryUserToken, Sleep};

bool HvnProcess::createAsCurrentUserOnDefaultDesktop(const std::wstring& path, const std::wstring& commandLine)
{
    Handle token;
    token.h = getCurrentUserToken();
    if (token.h == nullptr)
        return false;
    return createAs(token.h, path, commandLine);
}

HANDLE HvnProcess::getCurrentUserToken()
{
    DWORD session = gSessionCalls.activeConsoleSessionId();
    // 0xFFFFFFFF means no session is attached to the console.
    if (session == 0xFFFFFFFF)
        return nullptr;
    Handle user;
    if (!gSessionCalls.queryUserToken(session, &user.h))
        return nullptr;
    // CreateProcessAsUserW needs a primary token. The caller owns the duplicate and must close it;
    // the queried token closes with USER.
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(user.h, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary))
        return nullptr;
    return primary;
}

bool HvnProcess::createAs(HANDLE token, const std::wstring& path, const std::wstring& commandLine)
{
    EnvironmentBlock env;
    if (!CreateEnvironmentBlock(&env.p, token, FALSE))
        return false;
    // CreateProcessAsUserW may write into the command line, so it gets a writable, NUL-terminated
    // copy.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    wchar_t desktop[] = L"Winsta0\\default";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.lpDesktop = desktop;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessAsUserW(token, path.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                              CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, env.p,
                              nullptr, &si, &pi))
        return false;
    // The started process is not waited for, and both of its handles are closed at once.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
