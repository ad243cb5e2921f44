// The two configuration events of the service, opened for setting only.
#pragma once

#include <windows.h>

#include <string>

class CCommunicateKeelhouse {
public:
    static CCommunicateKeelhouse& getInstance();

    bool init();
    // Closes whichever handle is open.
    void close();
    bool setRefreshEvent();
    bool setUpdateSettingEvent();

    HANDLE refreshEvent() const { return m_refreshEvent; }
    HANDLE updateSettingEvent() const { return m_updateSettingEvent; }

private:
    CCommunicateKeelhouse() = default;
    ~CCommunicateKeelhouse() { close(); }
    CCommunicateKeelhouse(const CCommunicateKeelhouse&) = delete;
    CCommunicateKeelhouse& operator=(const CCommunicateKeelhouse&) = delete;

    HANDLE m_refreshEvent = nullptr;
    HANDLE m_updateSettingEvent = nullptr;
};

extern const wchar_t* const CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME;
extern const wchar_t* const CTW_UPDATE_SETTING_EVENT_NAME;

// Opens the service's event NAME with ACCESS. One that neither the system
// nor the administrators own is a user's, made under the name first: it
// counts as no event (null, ERROR_ACCESS_DENIED) and REFUSAL, when given,
// says why, for the caller's one line.
HANDLE openServiceEvent(const wchar_t* name, DWORD access, std::wstring* refusal);
