#include "CWorkEnvironment.h"

#include "CHVLog.h"

#include <sddl.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cwchar>

namespace {

// Closes a handle on every way out.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE h) : m_h(h) {}
    ~HandleGuard()
    {
        if (m_h != nullptr && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    HANDLE m_h;
};

} // namespace

CWorkEnvironment& CWorkEnvironment::getInstance()
{
    static CWorkEnvironment instance;
    return instance;
}

CWorkEnvironment::CWorkEnvironment()
    : m_fnEnableFlags{0, 0}, m_raises{0, 0}, m_resetThread(nullptr), m_stop(0), m_ResetThreadStopEvent(nullptr),
      m_wake(nullptr), m_logonUi(nullptr),
      m_logonUiSession(0), m_lookedSession(0), m_lookedAt(0), m_lookAgainUntil(0), m_recheckMs(LOGON_RECHECK_MS),
      m_processWalks(0)
{
    InitializeCriticalSection(&m_cs);
    // Kept for the life of the singleton: flags may be raised before Init.
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CWorkEnvironment::~CWorkEnvironment()
{
    forgetLogonUi();
    if (m_wake != nullptr)
        CloseHandle(m_wake);
    DeleteCriticalSection(&m_cs);
}

bool CWorkEnvironment::Init()
{
    m_stop = 0;
    m_ResetThreadStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_ResetThreadStopEvent == nullptr) {
        gLog.log(L"CWorkEnvironment::Init CreateEvent fail, GetLastError=%d", GetLastError());
        return false;
    }
    m_resetThread = CreateThread(nullptr, 0, FnEnableFlagResetThread, this, 0, nullptr);
    if (m_resetThread == nullptr) {
        gLog.log(L"CWorkEnvironment::Init CreateThread fail, GetLastError=%d", GetLastError());
        CloseHandle(m_ResetThreadStopEvent);
        m_ResetThreadStopEvent = nullptr;
        return false;
    }
    gLog.log(L"CWorkEnvironment::Init success");
    return true;
}

void CWorkEnvironment::UnInit()
{
    gLog.log(L"CWorkEnvironment::UnInit entry");
    setFnEnableFlag(0, false);
    setFnEnableFlag(1, false);
    m_stop = 1;
    if (m_wake != nullptr)
        SetEvent(m_wake);
    if (m_resetThread != nullptr) {
        if (WaitForSingleObject(m_ResetThreadStopEvent, INFINITE) != WAIT_OBJECT_0)
            gLog.log(L"CWorkEnvironment::UnInit WaitForSingleObject m_ResetThreadStopEvent=%x failed. GetLastError=%d",
                     static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(m_ResetThreadStopEvent)), GetLastError());
        CloseHandle(m_resetThread);
        m_resetThread = nullptr;
    }
    if (m_ResetThreadStopEvent != nullptr) {
        CloseHandle(m_ResetThreadStopEvent);
        m_ResetThreadStopEvent = nullptr;
    }
    gLog.log(L"CWorkEnvironment::UnInit exit");
}

bool CWorkEnvironment::getFnEnableFlag(DWORD weType) const
{
    if (weType > 1)
        return false;
    return m_fnEnableFlags[weType] != 0;
}

void CWorkEnvironment::setFnEnableFlag(DWORD weType, bool on)
{
    if (weType > 1)
        return;
    EnterCriticalSection(&m_cs);
    m_fnEnableFlags[weType] = on ? 1 : 0;
    if (on)
        InterlockedIncrement(&m_raises[weType]);
    LeaveCriticalSection(&m_cs);
    if (on && m_wake != nullptr)
        SetEvent(m_wake);
}

DWORD CWorkEnvironment::getWorkEnvironmentType()
{
    EnterCriticalSection(&m_cs);
    DWORD session = WTSGetActiveConsoleSessionId();
    DWORD weType = 0;
    if (session != 0xFFFFFFFF && logonScreenShown(session))
        weType = 1;
    LeaveCriticalSection(&m_cs);
    return weType;
}

namespace {

// The input desktop's name, or a text naming why it cannot be read: on
// Windows the logon screen switches it, which is a reason to look again.
std::wstring inputDesktop()
{
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (desk == nullptr)
        return L"?" + std::to_wstring(GetLastError());
    wchar_t name[64] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name - sizeof name[0], &needed))
        name[0] = L'\0';
    CloseDesktop(desk);
    return name;
}

// The user a process runs as, as a SID text; empty when it cannot be read.
std::wstring tokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::wstring();
    HandleGuard guard(token);
    BYTE buffer[256] = {};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        return std::wstring();
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return std::wstring();
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// PROCESS is the system's logon screen: the system folder's logonui.exe,
// running as the account the service runs as (the system account). A
// program of that name anywhere else, or a user's, does not count.
bool isSystemLogonUi(HANDLE process)
{
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    std::wstring expected = std::wstring(system, n) + L"\\logonui.exe";
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, path, &size) || _wcsicmp(path, expected.c_str()) != 0)
        return false;
    std::wstring user = tokenUser(process);
    return !user.empty() && user == tokenUser(GetCurrentProcess());
}

} // namespace

void CWorkEnvironment::forgetLogonUi()
{
    if (m_logonUi != nullptr) {
        CloseHandle(m_logonUi);
        m_logonUi = nullptr;
    }
}

bool CWorkEnvironment::logonScreenShown(DWORD session)
{
    if (m_logonUi != nullptr) {
        if (session == m_logonUiSession && WaitForSingleObject(m_logonUi, 0) == WAIT_TIMEOUT)
            return true;
        // It ended, or the console moved to another session: look again now.
        forgetLogonUi();
        m_lookedAt = 0;
    }
    std::wstring desktop = inputDesktop();
    ULONGLONG now = GetTickCount64();
    if (m_lookedAt != 0 && now >= m_lookAgainUntil && session == m_lookedSession && desktop == m_lookedDesktop &&
        now - m_lookedAt < m_recheckMs)
        return false;
    m_lookedSession = session;
    m_lookedDesktop = desktop;
    m_lookedAt = now != 0 ? now : 1;
    HANDLE process = openSystemLogonUi(session);
    if (process == nullptr)
        return false;
    m_logonUi = process;
    m_logonUiSession = session;
    m_lookAgainUntil = 0; // found: watched from now on
    return true;
}

void CWorkEnvironment::onSessionChange(DWORD eventType)
{
    if (eventType != WTS_SESSION_LOGON && eventType != WTS_SESSION_LOGOFF && eventType != WTS_SESSION_LOCK &&
        eventType != WTS_SESSION_UNLOCK)
        return;
    EnterCriticalSection(&m_cs);
    // On Windows the service's own input desktop stays in session 0 whatever
    // the console shows: only the notice says the logon screen changed.
    forgetLogonUi();
    m_lookedAt = 0;
    m_lookAgainUntil = GetTickCount64() + m_recheckMs;
    LeaveCriticalSection(&m_cs);
    gLog.log(L"CWorkEnvironment::onSessionChange dwEventType=%d, the logon screen is looked for again", eventType);
}

HANDLE CWorkEnvironment::openSystemLogonUi(DWORD sessionId)
{
    InterlockedIncrement(&m_processWalks);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion CreateToolhelp32Snapshot fail, GetLastError=%d",
                 GetLastError());
        return nullptr;
    }
    HandleGuard guard(snapshot);
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    if (!Process32FirstW(snapshot, &pe)) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion Process32First fail, GetLastError=%d", GetLastError());
        return nullptr;
    }
    do {
        DWORD session = 0;
        if (_wcsicmp(pe.szExeFile, L"logonui.exe") != 0 || !ProcessIdToSessionId(pe.th32ProcessID, &session) ||
            session != sessionId)
            continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID);
        if (process == nullptr)
            continue;
        if (isSystemLogonUi(process))
            return process;
        CloseHandle(process);
    } while (Process32NextW(snapshot, &pe));
    return nullptr;
}

bool CWorkEnvironment::getProcessByNameInSesssion(const wchar_t* name, DWORD sessionId)
{
    return findProcessInSession(name, sessionId) != 0;
}

DWORD CWorkEnvironment::findProcessInSession(const wchar_t* name, DWORD sessionId)
{
    if (sessionId == 0xFFFFFFFF)
        return 0;
    InterlockedIncrement(&m_processWalks);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion CreateToolhelp32Snapshot fail, GetLastError=%d",
                 GetLastError());
        return 0;
    }
    HandleGuard guard(snapshot);
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    if (!Process32FirstW(snapshot, &pe)) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion Process32First fail, GetLastError=%d", GetLastError());
        return 0;
    }
    do {
        DWORD session = 0;
        if (_wcsicmp(pe.szExeFile, name) == 0 && ProcessIdToSessionId(pe.th32ProcessID, &session) &&
            session == sessionId)
            return pe.th32ProcessID;
    } while (Process32NextW(snapshot, &pe));
    return 0;
}

void CWorkEnvironment::checkFnEnableFlags(FlagWatch watch[2])
{
    for (DWORD w = 0; w < 2; ++w) {
        // Read before the flag: a raise that lands between the two reads is
        // seen as new at the next look, never counted with the old one.
        LONG raise = InterlockedCompareExchange(&m_raises[w], 0, 0);
        if (m_fnEnableFlags[w] == 0) {
            watch[w].sightings = 0;
            continue;
        }
        if (raise != watch[w].raise) {
            watch[w].raise = raise;
            watch[w].sightings = 0;
        }
        if (++watch[w].sightings < 3)
            continue;
        // Lowered only if no press came since the look began.
        EnterCriticalSection(&m_cs);
        bool same = m_raises[w] == raise;
        if (same)
            m_fnEnableFlags[w] = 0;
        LeaveCriticalSection(&m_cs);
        watch[w].sightings = 0;
        if (same)
            gLog.log(L"CWorkEnvironment::checkFnEnableFlags weType=%d FnFlag=false after three sightings", w);
    }
}

void CWorkEnvironment::waitUnlessStopping(DWORD ms)
{
    // A flag raised meanwhile does not cut the period short.
    ULONGLONG end = GetTickCount64() + ms;
    while (m_stop == 0) {
        ULONGLONG now = GetTickCount64();
        if (now >= end)
            break;
        DWORD left = static_cast<DWORD>(end - now);
        if (m_wake == nullptr || WaitForSingleObject(m_wake, left) == WAIT_FAILED)
            Sleep(left);
    }
}

DWORD WINAPI CWorkEnvironment::FnEnableFlagResetThread(LPVOID context)
{
    CWorkEnvironment* self = static_cast<CWorkEnvironment*>(context);
    gLog.log(L"CWorkEnvironment::FnEnableFlagResetThread entry");
    FlagWatch watch[2];
    self->checkFnEnableFlags(watch);
    // Looks every 500 ms while a flag is up; asleep until one is raised
    // otherwise, then the first look comes half a period later, so that a
    // flag left up is lowered 1,000 to 1,500 ms after it was raised.
    DWORD delay = 500;
    while (self->m_stop == 0) {
        if (self->m_fnEnableFlags[0] == 0 && self->m_fnEnableFlags[1] == 0) {
            if (self->m_wake == nullptr || WaitForSingleObject(self->m_wake, INFINITE) == WAIT_FAILED)
                Sleep(500);
            delay = 250;
        }
        self->waitUnlessStopping(delay);
        delay = 500;
        if (self->m_stop != 0)
            break;
        self->checkFnEnableFlags(watch);
    }
    gLog.log(L"CWorkEnvironment::FnEnableFlagResetThread exit");
    SetEvent(self->m_ResetThreadStopEvent);
    return 0;
}
