#include "CCommunicateKeelhouse.h"

#include "CHVLog.h"
#include "NamedObjectTrust.h"

const wchar_t* const CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME = L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___";
const wchar_t* const CTW_UPDATE_SETTING_EVENT_NAME = L"Global\\CTW_Event_Update_Setting___";

HANDLE openServiceEvent(const wchar_t* name, DWORD access, std::wstring* refusal)
{
    HANDLE h = OpenEventW(access | READ_CONTROL, FALSE, name);
    if (h == nullptr)
        return nullptr;
    std::wstring reason;
    if (!ownedBySystemOrAdministrators(h, &reason)) {
        CloseHandle(h);
        if (refusal != nullptr)
            *refusal = reason;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return h;
}

CCommunicateKeelhouse& CCommunicateKeelhouse::getInstance()
{
    static CCommunicateKeelhouse instance;
    return instance;
}

bool CCommunicateKeelhouse::init()
{
    if (!m_refreshEvent) {
        std::wstring refusal;
        m_refreshEvent = openServiceEvent(CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME, EVENT_MODIFY_STATE, &refusal);
        if (!m_refreshEvent && !refusal.empty()) {
            logNamedObjectRefused(CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME, refusal);
            return false;
        }
        if (!m_refreshEvent) {
            gLog.log(L"CCommunicateKeelhouse::init OpenEvent CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME fail, "
                     L"GetLastError=%d",
                     GetLastError());
            return false;
        }
    }
    if (!m_updateSettingEvent) {
        std::wstring refusal;
        m_updateSettingEvent = openServiceEvent(CTW_UPDATE_SETTING_EVENT_NAME, EVENT_MODIFY_STATE, &refusal);
        if (!m_updateSettingEvent && !refusal.empty()) {
            logNamedObjectRefused(CTW_UPDATE_SETTING_EVENT_NAME, refusal);
            return false;
        }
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
