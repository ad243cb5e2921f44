// The work environment of button events: logon screen or normal desktop, and
// the two Fn-layer flags with the thread that lowers a flag left raised.
#pragma once

#include <windows.h>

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

    // 1 (logon screen) while "logonui.exe" runs in the active console session, else 0.
    DWORD getWorkEnvironmentType();
    bool getProcessByNameInSesssion(const wchar_t* name, DWORD sessionId);

    // One look of the reset thread at both flags: a flag seen raised for the
    // third time (sightings add up across presses) is lowered.
    void checkFnEnableFlags(int sightings[2]);

    static DWORD WINAPI FnEnableFlagResetThread(LPVOID context);

private:
    CWorkEnvironment();
    ~CWorkEnvironment();
    CWorkEnvironment(const CWorkEnvironment&) = delete;
    CWorkEnvironment& operator=(const CWorkEnvironment&) = delete;

    volatile BYTE m_fnEnableFlags[2];
    CRITICAL_SECTION m_cs;
    HANDLE m_resetThread;
    volatile BYTE m_stop;
    HANDLE m_ResetThreadStopEvent;
};
