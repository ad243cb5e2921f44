#include "CWorkEnvironment.h"

#include "CHVLog.h"

#include <tlhelp32.h>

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

CWorkEnvironment::CWorkEnvironment() : m_fnEnableFlags{0, 0}, m_resetThread(nullptr), m_stop(0),
                                       m_ResetThreadStopEvent(nullptr)
{
    InitializeCriticalSection(&m_cs);
}

CWorkEnvironment::~CWorkEnvironment()
{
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
    LeaveCriticalSection(&m_cs);
}

DWORD CWorkEnvironment::getWorkEnvironmentType()
{
    EnterCriticalSection(&m_cs);
    DWORD session = WTSGetActiveConsoleSessionId();
    DWORD weType = 0;
    if (session != 0xFFFFFFFF && getProcessByNameInSesssion(L"logonui.exe", session))
        weType = 1;
    LeaveCriticalSection(&m_cs);
    return weType;
}

bool CWorkEnvironment::getProcessByNameInSesssion(const wchar_t* name, DWORD sessionId)
{
    if (sessionId == 0xFFFFFFFF)
        return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion CreateToolhelp32Snapshot fail, GetLastError=%d",
                 GetLastError());
        return false;
    }
    HandleGuard guard(snapshot);
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    if (!Process32FirstW(snapshot, &pe)) {
        gLog.log(L"CWorkEnvironment::getProcessByNameInSesssion Process32First fail, GetLastError=%d", GetLastError());
        return false;
    }
    do {
        DWORD session = 0;
        if (_wcsicmp(pe.szExeFile, name) == 0 && ProcessIdToSessionId(pe.th32ProcessID, &session) &&
            session == sessionId)
            return true;
    } while (Process32NextW(snapshot, &pe));
    return false;
}

void CWorkEnvironment::checkFnEnableFlags(int sightings[2])
{
    for (DWORD w = 0; w < 2; ++w) {
        if (m_fnEnableFlags[w] == 0)
            continue;
        if (++sightings[w] >= 3) {
            setFnEnableFlag(w, false);
            sightings[w] = 0;
        }
    }
}

DWORD WINAPI CWorkEnvironment::FnEnableFlagResetThread(LPVOID context)
{
    CWorkEnvironment* self = static_cast<CWorkEnvironment*>(context);
    gLog.log(L"CWorkEnvironment::FnEnableFlagResetThread entry");
    int sightings[2] = {0, 0};
    while (self->m_stop == 0) {
        self->checkFnEnableFlags(sightings);
        Sleep(500);
    }
    gLog.log(L"CWorkEnvironment::FnEnableFlagResetThread exit");
    SetEvent(self->m_ResetThreadStopEvent);
    return 0;
}
