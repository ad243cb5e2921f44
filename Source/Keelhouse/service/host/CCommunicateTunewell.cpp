/*
 * Runs a background thread that waits on two named events from the configuration program and acts
 * on them: one calls the refresh handler, the other copies the console user's settings into the
 * machine hive and may put the Security setting in force at once. Init must create both named
 * events before the thread starts, because the thread copies their handles into its wait array
 * once on entry. UnInit raises m_stop, sets m_stopRequest, waits for the thread to set
 * m_ReadCMConfigThreadStopEvent, then closes every handle.
 */
#include "CCommunicateTunewell.h"

#include "CHVLog.h"
#include "GloabInit.h"
#include "NamedEvent.h"
#include "NamedObjectTrust.h"
#include "QMReg.h"
#include "WhatRuns.h"

#include <sddl.h>

#include <new>

CCommunicateTunewell* gCommunicateTunewell = nullptr;

namespace {

void closeAndClear(HANDLE& h)
{
    // Nulls the handle after closing so UnInit's early-return test sees it gone and a second close
    // cannot happen.
    if (h != nullptr) {
        CloseHandle(h);
        h = nullptr;
    }
}

} // namespace

CCommunicateTunewell::CCommunicateTunewell(RefreshHandler refresh, const std::wstring& freshEventName,
                                           const std::wstring& settingEventName, RefreshHandler securityChanged)
    : m_thread(nullptr), EventFreshBtnFuncsFromReg(nullptr), EventUpdateSetting(nullptr), m_stop(0),
      m_ReadCMConfigThreadStopEvent(nullptr), m_stopRequest(nullptr), m_refresh(refresh),
      m_securityChanged(securityChanged), m_freshEventName(freshEventName), m_settingEventName(settingEventName)
{
}

CCommunicateTunewell::~CCommunicateTunewell()
{
    UnInit();
}

bool CCommunicateTunewell::createEvents()
{
    // The system owns them; interactive users may read whose they are and set them.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(SERVICE_LISTENER_EVENT_SDDL, SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        gLog.log(L"CCommunicateTunewell::Init ConvertStringSecurityDescriptorToSecurityDescriptor fail, "
                 L"GetLastError=%d",
                 GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    bool ok = false;
    // A name taken first by someone else is refused (one line names it): a
    // user's event could otherwise wake the listener at will.
    NamedEventResult result = NamedEventResult::Failed;
    EventFreshBtnFuncsFromReg = createServiceEvent(m_freshEventName, &sa, false, &result);
    if (EventFreshBtnFuncsFromReg == nullptr) {
        if (result != NamedEventResult::Refused)
            gLog.log(L"CCommunicateTunewell::Init OpenEvent CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME fail, "
                     L"GetLastError=%d",
                     GetLastError());
    } else {
        // The setting event is tried only once the refresh event exists; a failure here leaves the
        // first one open, and Init's UnInit closes it.
        EventUpdateSetting = createServiceEvent(m_settingEventName, &sa, false, &result);
        if (EventUpdateSetting == nullptr) {
            if (result != NamedEventResult::Refused)
                gLog.log(L"CCommunicateTunewell::Init OpenEvent CTW_UPDATE_SETTING_EVENT_NAME fail, GetLastError=%d",
                         GetLastError());
        } else {
            ok = true;
        }
    }
    // Freed only after both creates, since sa points into sd.
    LocalFree(sd);
    return ok;
}

bool CCommunicateTunewell::Init()
{
    if (!createEvents()) {
        UnInit();
        return false;
    }
    // Cleared here so an object stopped by UnInit runs its loop again after a new Init.
    InterlockedExchange(&m_stop, 0);
    // Manual-reset and unnamed: once set, the completion event stays signalled for UnInit's wait,
    // and the stop request keeps waking the thread until it is closed.
    m_ReadCMConfigThreadStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_ReadCMConfigThreadStopEvent != nullptr)
        m_stopRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_ReadCMConfigThreadStopEvent == nullptr || m_stopRequest == nullptr) {
        gLog.log(L"CCommunicateTunewell::Init CreateEvent fail, GetLastError=%d", GetLastError());
        UnInit();
        return false;
    }
    m_thread = CreateThread(nullptr, 0, ReadTunewellInfoThread, this, 0, nullptr);
    if (m_thread == nullptr) {
        gLog.log(L"CCommunicateTunewell::Init CreateThread fail, GetLastError=%d", GetLastError());
        UnInit();
        return false;
    }
    return true;
}

void CCommunicateTunewell::UnInit()
{
    // Returns when every handle is already null, so the destructor after an explicit UnInit, or
    // after a failed Init, does nothing more.
    if (m_thread == nullptr && m_ReadCMConfigThreadStopEvent == nullptr && m_stopRequest == nullptr &&
        EventUpdateSetting == nullptr && EventFreshBtnFuncsFromReg == nullptr)
        return;
    gLog.log(L"CCommunicateTunewell::UnInit entry");
    // The flag is raised before the stop event is set, so the thread sees it whether it wakes on
    // the event or checks between waits.
    InterlockedExchange(&m_stop, 1);
    if (m_stopRequest != nullptr)
        SetEvent(m_stopRequest);
    // Waits only when the thread was started: otherwise nobody would set the completion event and
    // the INFINITE wait would never return. The thread handle itself is not waited on.
    if (m_thread != nullptr && m_ReadCMConfigThreadStopEvent != nullptr &&
        WaitForSingleObject(m_ReadCMConfigThreadStopEvent, INFINITE) == WAIT_FAILED)
        gLog.log(L"CCommunicateTunewell::UnInit WaitForSingleObject m_ReadCMConfigThreadStopEvent=%x failed. "
                 L"GetLastError=%d",
                 static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_ReadCMConfigThreadStopEvent)), GetLastError());
    closeAndClear(m_ReadCMConfigThreadStopEvent);
    closeAndClear(m_stopRequest);
    closeAndClear(m_thread);
    closeServiceEvent(m_settingEventName, EventUpdateSetting);
    EventUpdateSetting = nullptr;
    closeServiceEvent(m_freshEventName, EventFreshBtnFuncsFromReg);
    EventFreshBtnFuncsFromReg = nullptr;
    gLog.log(L"CCommunicateTunewell::UnInit exit");
}

bool copyConsoleUsersSettings(const wchar_t* caller, QMSettings* copied)
{
    QMSettings settings;
    settings.securityButtonProgramable = QM_UNSET;
    settings.themeMode = QM_UNSET;
    QMReg reg;
    bool administrator = false;
    FILETIME userWritten = {}, machineWritten = {};
    if (!reg.readQMSettings(HKEY_USERS, settings, &administrator, &userWritten))
        return false;
    // The event can be set by anyone at any time: settings the machine's
    // have been written over since are an older choice, not copied again.
    QMSettings machine;
    // Read for its write time, which usersSettingsTaken compares against the user's.
    reg.readQMSettings(HKEY_LOCAL_MACHINE, machine, nullptr, &machineWritten);
    std::wstring why;
    bool taken =
        AssignmentRules::usersSettingsTaken(settings, userWritten, machineWritten, administrator, copied, &why);
    // The reason is logged whether or not the settings are taken.
    if (!why.empty())
        gLog.log(L"%s %s", caller, why.c_str());
    if (!taken)
        return false;
    // Only after the machine hive's write succeeds does the copy count as put in force.
    if (!reg.writeQMSettings(HKEY_LOCAL_MACHINE, *copied)) {
        gLog.log(L"%s writeQMSettings fail, nothing put in force", caller);
        return false;
    }
    return true;
}

void CCommunicateTunewell::updateSettings()
{
    QMSettings settings;
    if (!copyConsoleUsersSettings(L"CCommunicateTunewell::updateSettings", &settings))
        return;
    // The configuration program lets the Security button be edited as soon
    // as this is chosen: the buttons follow the new value from the next
    // press, not from the next start. The basis and the theme wait for it.
    if (settings.securityButtonProgramable == 0 || settings.securityButtonProgramable == 1) {
        // Compared before the new value is set: with 1 in force and 0 copied, changed is true and
        // the callback runs; 1 copied again is set with no callback. Any other value, such as
        // QM_UNSET, leaves the one in force untouched.
        bool changed = securityButtonProgramableNow() != settings.securityButtonProgramable;
        setSecurityButtonProgramableNow(settings.securityButtonProgramable);
        gLog.log(L"CCommunicateTunewell::updateSettings SecurityButtonProgramable=%d in force",
                 settings.securityButtonProgramable);
        if (changed && m_securityChanged != nullptr)
            m_securityChanged();
    }
}

DWORD WINAPI CCommunicateTunewell::ReadTunewellInfoThread(LPVOID context)
{
    CCommunicateTunewell* self = static_cast<CCommunicateTunewell*>(context);
    gLog.log(L"CCommunicateTunewell::ReadTunewellInfoThread entry");
    // Captured once on entry: Init must have created all three handles before CreateThread.
    HANDLE waits[3] = {self->EventFreshBtnFuncsFromReg, self->EventUpdateSetting, self->m_stopRequest};
    bool running = true;
    // Sleeps until an event or the stop. A burst of signals gives one pass
    // after it: the pass waits until no signal came for QUIET_MS (at most
    // SETTLE_MAX_MS), then refreshes, and then copies the settings, once each.
    while (running && InterlockedCompareExchange(&self->m_stop, 0, 0) == 0) {
        bool refresh = false, settings = false;
        // The first wait has no timeout, so the idle thread uses no timer; the inner loop uses
        // short timeouts only after a wake.
        DWORD ret = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        ULONGLONG first = GetTickCount64();
        for (;;) {
            // Stop wins over any event and is checked on every round of the settle loop, so a
            // burst cannot delay shutdown.
            if (ret == WAIT_OBJECT_0 + 2 || InterlockedCompareExchange(&self->m_stop, 0, 0) != 0) {
                running = false;
                break;
            }
            if (ret == WAIT_FAILED) {
                gLog.log(L"CCommunicateTunewell::ReadTunewellInfoThread WaitForMultipleObjects fail, GetLastError=%d",
                         GetLastError());
                running = false;
                break;
            }
            if (ret == WAIT_OBJECT_0 || ret == WAIT_OBJECT_0 + 1) {
                if (ret == WAIT_OBJECT_0)
                    refresh = true;
                else
                    settings = true;
                // Auto-reset already; an event left set would wake the wait again at once.
                ResetEvent(waits[ret - WAIT_OBJECT_0]);
            }
            // Trace: refresh at 0 ms waits up to 150; a settings signal at 100 ms marks settings
            // and waits min(900,150)=150 more; the timeout at 250 ms ends the burst and both run
            // once. Signals every 100 ms for ever end the loop once settled reaches 1000.
            ULONGLONG settled = GetTickCount64() - first;
            if (ret == WAIT_TIMEOUT || settled >= SETTLE_MAX_MS)
                break;
            // settled is below SETTLE_MAX_MS here, so the subtraction cannot wrap.
            DWORD left = SETTLE_MAX_MS - static_cast<DWORD>(settled);
            ret = WaitForMultipleObjects(3, waits, FALSE, left < QUIET_MS ? left : QUIET_MS);
        }
        if (!running)
            break;
        // Refresh runs before the settings copy when both came in one burst.
        if (refresh) {
            gLog.log(L"CCommunicateTunewell::ReadTunewellInfoThread get EventFreshBtnFuncsFromReg");
            if (self->m_refresh != nullptr)
                self->m_refresh();
        }
        if (settings) {
            gLog.log(L"CCommunicateTunewell::ReadTunewellInfoThread get EventUpdateSetting");
            self->updateSettings();
        }
    }
    // Set on every exit, including a failed wait, since UnInit blocks on it.
    SetEvent(self->m_ReadCMConfigThreadStopEvent);
    gLog.log(L"CCommunicateTunewell::ReadTunewellInfoThread exit");
    return 0;
}

bool initCommunicateTunewell(CCommunicateTunewell::RefreshHandler refresh, const std::wstring& freshEventName,
                             const std::wstring& settingEventName, CCommunicateTunewell::RefreshHandler securityChanged)
{
    gCommunicateTunewell =
        new (std::nothrow) CCommunicateTunewell(refresh, freshEventName, settingEventName, securityChanged);
    if (gCommunicateTunewell == nullptr) {
        gLog.log(L"initCommunicateTunewell new CCommunicateTunewell fail");
        return false;
    }
    // On failure Init has already run UnInit, so the object left in gCommunicateTunewell holds no
    // handles.
    if (!gCommunicateTunewell->Init()) {
        gLog.log(L"initCommunicateTunewell gCommunicateTunewell->Init fail");
        return false;
    }
    return true;
}
