// The two configuration events of the service, opened for setting only.
#pragma once

#include <windows.h>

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
