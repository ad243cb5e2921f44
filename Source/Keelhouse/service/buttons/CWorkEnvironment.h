// The work environment of button events: logon screen or normal desktop, and
// the two Fn-layer flags with the thread that lowers a flag left raised.
#pragma once

#include <windows.h>

#include <string>

// While no "logonui.exe" is known, the process list is looked at again at
// most this often, and at once when the console session or the input desktop
// changes; a "logonui.exe" once found is watched through its handle.
const DWORD LOGON_RECHECK_MS = 1000;

class CWorkEnvironment {
public:
    static CWorkEnvironment& getInstance();

    // Starts the reset thread; UnInit clears both flags and ends it (also safe
    // when Init never ran).
    bool Init();
    void UnInit();

    // Read without the lock: single bytes. False for a weType other than 0 or 1.
    bool getFnEnableFlag(DWORD weType) const;
    // Under the critical section; a weType other than 0 or 1 changes nothing.
    void setFnEnableFlag(DWORD weType, bool on);

    // 1 (logon screen) while the system folder's "logonui.exe" runs as the
    // system account in the active console session, else 0. Walks the process list only when the answer may have changed.
    DWORD getWorkEnvironmentType();
    bool getProcessByNameInSesssion(const wchar_t* name, DWORD sessionId);
    // Id of the first process of that name in that session, or 0.
    DWORD findProcessInSession(const wchar_t* name, DWORD sessionId);
    // Process-list walks so far, for tests and benchmarks.
    LONG processWalkCount() const { return m_processWalks; }

    // One look of the reset thread at both flags: a flag seen raised for the
    // third time (sightings add up across presses) is lowered.
    void checkFnEnableFlags(int sightings[2]);

    static DWORD WINAPI FnEnableFlagResetThread(LPVOID context);

private:
    CWorkEnvironment();
    // Under m_cs.
    bool logonScreenShown(DWORD session);
    // The system's "logonui.exe" in SESSION, opened to be watched; null when none.
    HANDLE openSystemLogonUi(DWORD session);
    void waitUnlessStopping(DWORD ms);
    void forgetLogonUi();
    ~CWorkEnvironment();
    CWorkEnvironment(const CWorkEnvironment&) = delete;
    CWorkEnvironment& operator=(const CWorkEnvironment&) = delete;

    volatile BYTE m_fnEnableFlags[2];
    CRITICAL_SECTION m_cs;
    HANDLE m_resetThread;
    volatile BYTE m_stop;
    HANDLE m_ResetThreadStopEvent;
    // Raised flag or stop: the reset thread sleeps on it while both flags are down.
    HANDLE m_wake;

    // The logon-screen watch, under m_cs.
    HANDLE m_logonUi;            // the "logonui.exe" found, while it runs
    DWORD m_logonUiSession;
    DWORD m_lookedSession;       // what the last walk saw
    std::wstring m_lookedDesktop;
    ULONGLONG m_lookedAt;        // tick of the last walk, 0 for none
    volatile LONG m_processWalks;
};
