// Listens for the configuration program's two events: take over the console
// user's button assignments now, or copy the user's settings for the next start.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <string>

#define CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___"
#define CTW_UPDATE_SETTING_EVENT_NAME L"Global\\CTW_Event_Update_Setting___"

class CCommunicateTunewell {
public:
    // Runs the refresh of the device object and the function objects.
    typedef void (*RefreshHandler)();

    // Tests give names of their own, since test programs share one namespace.
    // SECURITYCHANGED runs when a copied Security setting changed the one in
    // force: the current assignments are judged again.
    CCommunicateTunewell(RefreshHandler refresh, const std::wstring& freshEventName = CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME,
                         const std::wstring& settingEventName = CTW_UPDATE_SETTING_EVENT_NAME,
                         RefreshHandler securityChanged = nullptr);
    ~CCommunicateTunewell();
    CCommunicateTunewell(const CCommunicateTunewell&) = delete;
    CCommunicateTunewell& operator=(const CCommunicateTunewell&) = delete;

    bool Init();
    // Ends the thread and closes every handle; safe after a partial Init.
    void UnInit();

    static DWORD WINAPI ReadTunewellInfoThread(LPVOID context);

    // A refresh or settings signal is acted on once no further one came for
    // QUIET_MS, or SETTLE_MAX_MS after the first of a burst that never ends.
    static constexpr DWORD QUIET_MS = 150;
    static constexpr DWORD SETTLE_MAX_MS = 1000;

private:
    bool createEvents();
    // Copies the console user's settings to the local-machine hive, when
    // stored after the machine's were last written.
    void updateSettings();

    HANDLE m_thread;
    HANDLE EventFreshBtnFuncsFromReg;
    HANDLE EventUpdateSetting;
    volatile LONG m_stop;
    HANDLE m_ReadCMConfigThreadStopEvent;
    // Set by UnInit: the idle thread sleeps on its events and this, never on a timer.
    HANDLE m_stopRequest;
    RefreshHandler m_refresh;
    RefreshHandler m_securityChanged;
    std::wstring m_freshEventName;
    std::wstring m_settingEventName;
};

extern CCommunicateTunewell* gCommunicateTunewell;

// Copies the console user's settings to the local-machine hive when stored
// after the machine's were last written (an administrator's whole, a
// standard user's without the basis and the Security setting); CALLER
// starts the log lines. True when something was copied, COPIED then holding
// what (values outside their ranges are not written).
bool copyConsoleUsersSettings(const wchar_t* caller, QMSettings* copied);

// The last start-up step: creates gCommunicateTunewell and starts it.
bool initCommunicateTunewell(CCommunicateTunewell::RefreshHandler refresh,
                             const std::wstring& freshEventName = CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME,
                             const std::wstring& settingEventName = CTW_UPDATE_SETTING_EVENT_NAME,
                             CCommunicateTunewell::RefreshHandler securityChanged = nullptr);
