// The work environment of button events: logon screen or normal desktop, and
// the two Fn-layer flags with the thread that lowers a flag left raised.
#pragma once

#include <windows.h>

#include <string>

// While no "logonui.exe" is known, the process list is looked at again at
// once after a session change (lock, unlock, logon, logoff) or when the
// console session or the input desktop changes, else at most this often; a
// "logonui.exe" once found is watched through its handle.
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
    // A session change notice: on a lock, unlock, logon or logoff the logon
    // screen comes or goes, so every event looks at the process list again
    // until "logonui.exe" is found or the recheck period has passed (it may
    // start just after the notice). Other event types change nothing.
    void onSessionChange(DWORD eventType);
    // The recheck period; 0 puts LOGON_RECHECK_MS back.
    void setRecheckMsForTest(DWORD ms) { m_recheckMs = ms != 0 ? ms : LOGON_RECHECK_MS; }
    // Id of the first process of that name in that session, or 0.
    DWORD findProcessInSession(const wchar_t* name, DWORD sessionId);
    // Process-list walks so far, for tests and benchmarks.
    LONG processWalkCount() const { return m_processWalks; }

    // What the reset thread knows of one flag: its sightings since the flag
    // was last raised, and which raise they belong to.
    struct FlagWatch {
        int sightings = 0;
        LONG raise = 0;
    };
    // One look of the reset thread at both flags: a flag seen raised for the
    // third time since its own raise is lowered. A flag read clear, or raised
    // again since the last look, starts counting afresh.
    void checkFnEnableFlags(FlagWatch watch[2]);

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
    // Raises of each flag so far (under m_cs): a press between two looks of
    // the reset thread is still a new press.
    volatile LONG m_raises[2];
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
    ULONGLONG m_lookAgainUntil;  // after a session change: no walk is trusted before this tick
    DWORD m_recheckMs;
    volatile LONG m_processWalks;
};
