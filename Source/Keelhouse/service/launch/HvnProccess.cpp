/*
 * Starts programs for the service in four ways: with the console user's token, with a duplicate of
 * the service's own token moved into the console session (on the default or logon desktop,
 * directly or through Lampwick), and hidden with the service's token itself. Each public path
 * first passes a SystemStartPolicy check on the program, then gets a token, then reaches
 * CreateProcessAsUserW in createAs or CreateProcessW in createHiddenAndWait. Both calls sit inside
 * a ProgramStartPermit scope, so nothing starts once the service is stopping. Handle and
 * EnvironmentBlock free what they hold on every early return, and the only shared state is the
 * test hook gQueryUserToken.
 */
#include "HvnProccess.h"

#include "CHVLog.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"
#include "SystemStartPolicy.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <atomic>
#include <vector>

namespace {

// Sole owner of one kernel handle, with copying deleted. Both null and INVALID_HANDLE_VALUE count
// as empty, because process and token calls fail with null while CreateFileW fails with
// INVALID_HANDLE_VALUE.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    // Closes any held handle before giving out its address, so an API that writes a new handle
    // here never leaks the old one.
    HANDLE* put()
    {
        reset();
        return &m_h;
    }
    // Gives up ownership without closing. The token out-parameters and processOut use it to hand a
    // handle to a caller, who must then close it.
    HANDLE release()
    {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void reset()
    {
        if (m_h != nullptr && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h = nullptr;
};

// Frees the block from CreateEnvironmentBlock on scope exit. It must live until
// CreateProcessAsUserW has returned, because that call reads it.
class EnvironmentBlock {
public:
    ~EnvironmentBlock()
    {
        if (m_block != nullptr)
            DestroyEnvironmentBlock(m_block);
    }
    void** put() { return &m_block; }
    void* get() const { return m_block; }

private:
    void* m_block = nullptr;
};

// Null means the real WTSQueryUserToken is used. The hook is atomic, so setQueryUserTokenForTest
// may swap it while another thread loads it.
std::atomic<HvnProccess::QueryUserTokenFn> gQueryUserToken{nullptr};

// The system writes into the command line it is given.
std::vector<wchar_t> writableCopy(const std::wstring& text)
{
    // The vector is filled from the string's characters and carries no terminator of its own, so
    // one is appended before the buffer goes to the system.
    std::vector<wchar_t> copy(text.begin(), text.end());
    copy.push_back(L'\0');
    return copy;
}

int lastError()
{
    return static_cast<int>(GetLastError());
}

// A started program is waited for at most PROGRAM_WAIT_BOUND_MS and never
// past the service's stop: one that runs longer runs on, and the log says so.
ProgramWait waitForEnd(HANDLE process, const wchar_t* caller)
{
    // The caller's name is prefixed, so log lines read, for example, "HvnProccess::create".
    std::wstring what = std::wstring(L"HvnProccess::") + caller;
    return waitForProgram(process, PROGRAM_WAIT_BOUND_MS, what.c_str());
}

// Starts a hidden program, its output into OUTPUT when that is open, and
// waits for its end; NAMED is what the log calls it.
bool createHiddenAndWait(const wchar_t* application, const std::wstring& commandLine, Handle& output,
                         const std::wstring& named, DWORD* exitCode = nullptr)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    // Standard handles are redirected only when an output file is open. Only then does the child
    // inherit handles (the inherit argument below), because the output handle was created
    // inheritable.
    if (output.get() != nullptr) {
        si.dwFlags |= STARTF_USESTDHANDLES;
        si.hStdOutput = output.get();
    }
    std::vector<wchar_t> cmd = writableCopy(commandLine);
    PROCESS_INFORMATION pi = {};
    {
        // The permit covers only the start itself and ends before the long wait, so a stop can
        // begin while the program is still running.
        ProgramStartPermit permit;
        if (!permit.granted()) {
            gLog.log(L"HvnProccess::create service stopping, not started: %s", named.c_str());
            return false;
        }
        if (!CreateProcessW(application, cmd.data(), nullptr, nullptr, output.get() != nullptr, 0, nullptr, nullptr,
                            &si, &pi)) {
            gLog.log(L"HvnProccess::create CreateProcess fail GetLastError=%d", lastError());
            return false;
        }
    }
    // Once the child holds its own inherited copy, the service's copy of the output file is closed
    // here. That also empties the caller's Handle.
    output.reset();
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // Its output or its work is needed: a program still running has not given it.
    if (waitForEnd(process.get(), L"create") != ProgramWait::Ended)
        return false;
    // The exit code is read only when asked for. On failure the caller gets false even though the
    // program ended.
    if (exitCode != nullptr && !GetExitCodeProcess(process.get(), exitCode)) {
        gLog.log(L"HvnProccess::create GetExitCodeProcess fail GetLastError=%d", lastError());
        return false;
    }
    return true;
}

// The program as the system will find it (relative to the service's current
// folder), checked with TOKEN's user allowed to change it. One refusal line.
bool userFilesSafe(HANDLE token, const std::wstring& application)
{
    // The first attempt uses 256 bytes. If that is too small, the call fails and sets need to the
    // required size, and a second call uses that size. need staying 0 means the failure had
    // nothing to do with size.
    std::vector<BYTE> buffer(256);
    DWORD need = 0;
    if (!GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &need)) {
        buffer.resize(need);
        if (need == 0 ||
            !GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &need)) {
            SystemStartPolicy::refuse(application, L"the console user's account cannot be read");
            return false;
        }
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::wstring full;
    // A zero-length buffer makes GetFullPathNameW return the size with terminator. The second call
    // returns the length without it, so got < size only on success; otherwise full is emptied and
    // fails the drive test. Example: "tools\x.exe" with current folder "C:\Svc" gives
    // "C:\Svc\tools\x.exe".
    DWORD size = GetFullPathNameW(application.c_str(), 0, nullptr, nullptr);
    if (size > 0) {
        full.resize(size);
        DWORD got = GetFullPathNameW(application.c_str(), size, &full[0], nullptr);
        full.resize(got < size ? got : 0);
    }
    // Requires "X:\" plus at least one more character. A UNC path such as "\\server\share\a.exe"
    // and a bare "C:\" are refused.
    bool drive = full.size() > 3 && full[1] == L':' && full[2] == L'\\';
    if (!drive) {
        SystemStartPolicy::refuse(application, L"not a full path on a drive");
        return false;
    }
    return SystemStartPolicy::filesSafeForUser(full, user);
}

// The program of a command line that starts with it, quoted or not.
std::wstring firstToken(const std::wstring& commandLine)
{
    // A quoted line yields the text between the first two quotes, for example "\"C:\P F\a.exe\"
    // -x" gives "C:\P F\a.exe". A missing closing quote yields an empty string, which the start
    // policy then gets.
    if (!commandLine.empty() && commandLine[0] == L'"') {
        size_t close = commandLine.find(L'"', 1);
        return close == std::wstring::npos ? std::wstring() : commandLine.substr(1, close - 1);
    }
    // An unquoted line is cut at the first space or tab: "C:\a.exe -x" gives "C:\a.exe". A line
    // with neither is returned whole.
    return commandLine.substr(0, commandLine.find_first_of(L" \t"));
}

} // namespace

void HvnProccess::setQueryUserTokenForTest(QueryUserTokenFn query)
{
    gQueryUserToken = query;
}

bool HvnProccess::getCurrentUserToken(HANDLE* token)
{
    *token = nullptr;
    // WTSGetActiveConsoleSessionId returns 0xFFFFFFFF when no session is attached to the console.
    DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) {
        gLog.log(L"HvnProccess::getCurrentUserToken WTSGetActiveConsoleSessionId fail GetLastError=%d", lastError());
        return false;
    }
    QueryUserTokenFn query = gQueryUserToken.load();
    Handle user;
    if (!(query != nullptr ? query(session, user.put()) : WTSQueryUserToken(session, user.put()))) {
        gLog.log(L"HvnProccess::getCurrentUserToken WTSQueryUserToken fail GetLastError=%d", lastError());
        return false;
    }
    Handle primary;
    // CreateProcessAsUserW needs a primary token, so the queried token is duplicated as one. The
    // error is saved before user.reset(), because closing a handle may change the last error.
    BOOL ok = DuplicateTokenEx(user.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                               primary.put());
    int err = lastError();
    user.reset();
    if (!ok) {
        gLog.log(L"HvnProccess::getCurrentUserToken DuplicateTokenEx fail GetLastError=%d", err);
        return false;
    }
    *token = primary.release();
    return true;
}

bool HvnProccess::getLocalSystemToken(HANDLE* token)
{
    *token = nullptr;
    DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) {
        gLog.log(L"CHVCreateProccess::getLocalSystemToken WTSGetActiveConsoleSessionId fail GetLastError=%d",
                 lastError());
        return false;
    }
    Handle own;
    // Opens the service's own token. It is never changed directly; only the duplicate below is
    // altered.
    if (!OpenProcessToken(GetCurrentProcess(), 0x201EB, own.put())) {
        gLog.log(L"HvnProccess::getLocalSystemToken OpenProcessToken fail GetLastError=%d", lastError());
        return false;
    }
    Handle dup;
    if (!DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, dup.put())) {
        gLog.log(L"CHVCreateProccess::getLocalSystemToken DuplicateTokenEx fail GetLastError=%d", lastError());
        return false;
    }
    // Moving the duplicate into the console session makes the started program appear on that
    // session's desktops instead of the service's session.
    if (!SetTokenInformation(dup.get(), TokenSessionId, &session, sizeof session)) {
        gLog.log(L"CHVCreateProccess::getLocalSystemToken SetTokenInformation fail GetLastError=%d", lastError());
        return false;
    }
    // SE_DEBUG_NAME is enabled in the duplicate alone, so only programs started with it get the
    // privilege.
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) {
        gLog.log(L"HvnProccess::getLocalSystemToken LookupPrivilegeValue fail GetLastError=%d", lastError());
        return false;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Success of the call is enough; the privilege may still be missing.
    if (!AdjustTokenPrivileges(dup.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr)) {
        gLog.log(L"CHVCreateProccess::getLocalSystemToken AdjustTokenPrivileges fail GetLastError=%d", lastError());
        return false;
    }
    *token = dup.release();
    return true;
}

bool HvnProccess::createAs(HANDLE token, const std::wstring& application, const std::wstring& commandLine,
                           DWORD desktop, bool show, bool wait, DWORD* exitCode, HANDLE* processOut)
{
    // Local arrays, because lpDesktop is a non-const pointer. Every desktop value except
    // SD_WINLOGON selects "Winsta0\default".
    wchar_t winlogon[] = L"Winsta0\\winlogon";
    wchar_t normal[] = L"Winsta0\\default";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.lpDesktop = desktop == SD_WINLOGON ? winlogon : normal;
    if (!show) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    EnvironmentBlock env;
    // FALSE builds the environment from the token's user profile only, not from the service's own
    // variables.
    if (!CreateEnvironmentBlock(env.put(), token, FALSE)) {
        gLog.log(L"HvnProccess::createAs CreateEnvironmentBlock fail GetLastError=%d", lastError());
        return false;
    }
    std::vector<wchar_t> cmd = writableCopy(commandLine);
    PROCESS_INFORMATION pi = {};
    {
        ProgramStartPermit permit;
        if (!permit.granted()) {
            gLog.log(L"HvnProccess::createAs service stopping, not started: %s", application.c_str());
            return false;
        }
        // No handles are inherited. CREATE_UNICODE_ENVIRONMENT is required because
        // CreateEnvironmentBlock produces a Unicode block.
        if (!CreateProcessAsUserW(token, application.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                                  CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, env.get(),
                                  nullptr, &si, &pi)) {
            gLog.log(L"HvnProccess::createAs CreateProcessAsUser fail GetLastError=%d", lastError());
            return false;
        }
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // processOut takes precedence over wait: the handle goes out at once and nothing waits. The
    // thread handle is still closed here.
    if (processOut != nullptr) {
        *processOut = process.release();
        return true;
    }
    // Without a wait, both handles are closed on return and the program runs on.
    if (!wait)
        return true;
    ProgramWait waited = waitForEnd(process.get(), L"createAs");
    if (waited == ProgramWait::StillRunning)
        return exitCode == nullptr; // started and running on; no exit code to give
    // Covers waits that ended because of the stop or a failed wait. The program's state is then
    // unknown, so there is no success.
    if (waited != ProgramWait::Ended)
        return false;
    if (exitCode != nullptr) {
        DWORD code = 0;
        if (!GetExitCodeProcess(process.get(), &code)) {
            gLog.log(L"HvnProccess::createAs GetExitCodeProcess fail GetLastError=%d", lastError());
            return false;
        }
        *exitCode = code;
    }
    return true;
}

bool HvnProccess::createAsCurrentUserOnDefaultDesktop(const std::wstring& application,
                                                      const std::wstring& parameters, bool show, bool wait,
                                                      HANDLE* process)
{
    // The service opens the program file with its own rights: never a path
    // that would make it authenticate to another machine.
    if (const wchar_t* why = SystemStartPolicy::notLocalUserPath(application)) {
        SystemStartPolicy::refuse(application, why);
        return false;
    }
    Handle token;
    if (!getCurrentUserToken(token.put())) {
        gLog.log(L"HvnProccess::createAsCurrentUserOnDefaultDesktop getCurrentUserToken fail");
        return false;
    }
    // Machine-wide assignments may be another user's: run nothing that an
    // account other than this user or an administrator could have changed.
    if (SystemStartPolicy::assignmentsMachineWide() && !userFilesSafe(token.get(), application))
        return false;
    // exitCode is null, so a program still running when the wait bound passes counts as started
    // and returns true.
    if (!createAs(token.get(), application, parameters, SD_DEFAULT, show, wait, nullptr, process)) {
        gLog.log(L"HvnProccess::createAsCurrentUserOnDefaultDesktop createAs fail");
        return false;
    }
    return true;
}

// Every start as the system account passes here: the program must be one
// that only administrators can change.
bool HvnProccess::startAsSystem(const std::wstring& application, const std::wstring& commandLine, DWORD desktop,
                                bool show, bool wait, DWORD* exitCode, HANDLE* process)
{
    // The files are checked before the system token is made, so a refused program costs no token.
    if (!SystemStartPolicy::filesSafe(application))
        return false;
    Handle token;
    if (!getLocalSystemToken(token.put())) {
        gLog.log(L"HvnProccess::createAsSystemOnDesktop getLocalSystemToken fail");
        return false;
    }
    if (!createAs(token.get(), application, commandLine, desktop, show, wait, exitCode, process)) {
        gLog.log(L"HvnProccess::createAsSystemOnDesktop createAs fail");
        return false;
    }
    return true;
}

bool HvnProccess::createAsSystemOnDesktop(const SystemCommand& command, DWORD desktop, bool show, bool wait,
                                          DWORD* exitCode, HANDLE* process)
{
    // The logon desktop has its own policy check on top of the files check every system start
    // gets.
    if (desktop == SD_WINLOGON && !SystemStartPolicy::allowedOnLogonScreen(command))
        return false;
    return startAsSystem(command.program(), command.parameters(), desktop, show, wait, exitCode, process);
}

bool HvnProccess::createAsSystemOnDesktop(const std::wstring& application, const std::wstring& commandLine,
                                          DWORD desktop, bool show, bool wait, DWORD* exitCode)
{
    // The text is resolved to a configured SystemCommand. False means the pair is not in the
    // configuration, and nothing runs.
    SystemCommand command;
    if (!SystemStartPolicy::configuredForAnyFunction(application, commandLine, &command))
        return false;
    return createAsSystemOnDesktop(command, desktop, show, wait, exitCode);
}

bool HvnProccess::createAsSystemByLauncher(const SystemCommand& command, bool show, bool wait)
{
    // Lampwick starts on the logon desktop only.
    if (!SystemStartPolicy::allowedOnLogonScreen(command))
        return false;
    // Lampwick splits its argument at the first "/": the program part holds none.
    if (GetFileAttributesW(command.program().c_str()) == INVALID_FILE_ATTRIBUTES) {
        // GetLastError is read at once, before refuse() can make calls that change it.
        DWORD err = GetLastError();
        SystemStartPolicy::refuse(command.program(), err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND
                                                         ? L"the program does not exist"
                                                         : L"the program's attributes cannot be read");
        return false;
    }
    if (!SystemStartPolicy::filesSafe(command.program()))
        return false;
    // The launcher then passes startAsSystem's own filesSafe check, so both the target program and
    // the launcher are checked. Example: program "C:\T\a.exe" with parameters "-q" gives the line
    // "C:\T\a.exe/-q".
    std::wstring launcher = launcherPath();
    if (const wchar_t* why = SystemStartPolicy::notNormalForm(launcher)) {
        SystemStartPolicy::refuse(launcher, why);
        return false;
    }
    return startAsSystem(launcher, command.program() + L"/" + command.parameters(), SD_WINLOGON, show, wait,
                         nullptr, nullptr);
}

bool HvnProccess::create(const std::wstring& commandLine)
{
    // The program the line names, by its full path, and nothing the system
    // would find by searching: the service's token runs it.
    std::wstring program = firstToken(commandLine);
    if (!SystemStartPolicy::serviceStartSafe(program))
        return false;
    // Empty, so no standard handles are redirected. The whole command line is the name used in the
    // log.
    Handle noOutput;
    return createHiddenAndWait(program.c_str(), commandLine, noOutput, commandLine);
}

bool HvnProccess::create(const std::wstring& application, const std::wstring& commandLine,
                         const std::wstring& outputPath, DWORD* exitCode)
{
    if (!SystemStartPolicy::serviceStartSafe(application))
        return false;
    Handle output;
    if (!outputPath.empty()) {
        // The handle is inheritable so the child can write its standard output into it.
        // CREATE_ALWAYS creates or empties the file, and the sharing flags let other openers read
        // or write it meanwhile.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        *output.put() = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // On this failure Handle holds INVALID_HANDLE_VALUE, which reset() skips, so nothing is
        // closed twice.
        if (output.get() == INVALID_HANDLE_VALUE) {
            gLog.log(L"HvnProccess::create CreateFile fail GetLastError=%d, path:%s", lastError(), outputPath.c_str());
            return false;
        }
    }
    return createHiddenAndWait(application.c_str(), commandLine, output, application, exitCode);
}

std::wstring HvnProccess::launcherPath()
{
    // Lampwick is always taken from the service's own folder.
    return SystemStartPolicy::serviceFolder() + L"\\Lampwick.exe";
}

bool runAsCurrentUserOnDefaultDesktop(const std::wstring& application, const std::wstring& parameters, bool show,
                                      bool wait)
{
    return HvnProccess::createAsCurrentUserOnDefaultDesktop(application, parameters, show, wait);
}

bool runAsSystemOnDefaultDesktop(const SystemCommand& command)
{
    // This form always uses the default desktop, stays hidden and waits, without an exit code.
    return HvnProccess::createAsSystemOnDesktop(command, SD_DEFAULT, false, true, nullptr);
}

bool runAsSystemOnWinlogonDesktop(const SystemCommand& command, bool show, bool wait)
{
    return HvnProccess::createAsSystemOnDesktop(command, SD_WINLOGON, show, wait, nullptr);
}

bool runAsSystemOnWinlogonDesktopByLauncher(const SystemCommand& command, bool show, bool wait)
{
    return HvnProccess::createAsSystemByLauncher(command, show, wait);
}

bool runAsSystemOnDefaultDesktop(const std::wstring& application, const std::wstring& parameters)
{
    SystemCommand command;
    // The text forms run only when configuredForAnyFunction matches the pair. Otherwise they
    // return false without trying a start.
    return SystemStartPolicy::configuredForAnyFunction(application, parameters, &command) &&
           runAsSystemOnDefaultDesktop(command);
}

bool runAsSystemOnWinlogonDesktop(const std::wstring& application, const std::wstring& parameters, bool show,
                                  bool wait)
{
    SystemCommand command;
    return SystemStartPolicy::configuredForAnyFunction(application, parameters, &command) &&
           runAsSystemOnWinlogonDesktop(command, show, wait);
}

bool runAsSystemOnWinlogonDesktopByLauncher(const std::wstring& application, const std::wstring& parameters,
                                            bool show, bool wait)
{
    SystemCommand command;
    return SystemStartPolicy::configuredForAnyFunction(application, parameters, &command) &&
           runAsSystemOnWinlogonDesktopByLauncher(command, show, wait);
}
