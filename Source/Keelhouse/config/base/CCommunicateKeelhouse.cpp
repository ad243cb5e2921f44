#include "CCommunicateKeelhouse.h"

#include "CHVLog.h"

const wchar_t* const CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME = L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___";
const wchar_t* const CTW_UPDATE_SETTING_EVENT_NAME = L"Global\\CTW_Event_Update_Setting___";

CCommunicateKeelhouse& CCommunicateKeelhouse::getInstance()
{
    static CCommunicateKeelhouse instance;
    return instance;
}

bool CCommunicateKeelhouse::init()
{
    if (!m_refreshEvent) {
        m_refreshEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME);
        if (!m_refreshEvent) {
            gLog.log(L"CCommunicateKeelhouse::init OpenEvent CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME fail, "
                     L"GetLastError=%d",
                     GetLastError());
            return false;
        }
    }
    if (!m_updateSettingEvent) {
        m_updateSettingEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, CTW_UPDATE_SETTING_EVENT_NAME);
        if (!m_updateSettingEvent) {
            gLog.log(L"CCommunicateKeelhouse::init OpenEvent CTW_UPDATE_SETTING_EVENT_NAME fail, GetLastError=%d",
                     GetLastError());
            return false;
        }
    }
    return true;
}

void CCommunicateKeelhouse::close()
{
    if (m_refreshEvent)
        CloseHandle(m_refreshEvent);
    if (m_updateSettingEvent)
        CloseHandle(m_updateSettingEvent);
    m_refreshEvent = nullptr;
    m_updateSettingEvent = nullptr;
}

bool CCommunicateKeelhouse::setRefreshEvent()
{
    return m_refreshEvent && SetEvent(m_refreshEvent);
}

bool CCommunicateKeelhouse::setUpdateSettingEvent()
{
    return m_updateSettingEvent && SetEvent(m_updateSettingEvent);
}
