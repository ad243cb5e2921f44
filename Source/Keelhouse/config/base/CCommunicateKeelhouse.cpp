/*
 * Opens the service's two configuration events for signalling, refusing any whose owner is neither
 * the system nor the administrators, and sets them on request. init has to open a handle before
 * its set call can succeed, and the singleton closes both handles when it is destroyed.
 */
#include "CCommunicateKeelhouse.h"

#include "CHVLog.h"
#include "NamedObjectTrust.h"

const wchar_t* const CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME = L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___";
const wchar_t* const CTW_UPDATE_SETTING_EVENT_NAME = L"Global\\CTW_Event_Update_Setting___";

HANDLE openServiceEvent(const wchar_t* name, DWORD access, std::wstring* refusal)
{
    // READ_CONTROL is added so the handle's security descriptor can be read for the owner check.
    HANDLE h = OpenEventW(access | READ_CONTROL, FALSE, name);
    if (h == nullptr)
        return nullptr;
    std::wstring reason;
    if (!ownedBySystemOrAdministrators(h, &reason)) {
        CloseHandle(h);
        if (refusal != nullptr)
            *refusal = reason;
        // Set after CloseHandle, so the caller's GetLastError reports the refusal and not the
        // close.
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

namespace {

// Opens one of the two events into SLOT unless it is open; a user's event
// under the name is refused with one line.
bool openInto(HANDLE& slot, const wchar_t* name, const wchar_t* nameText)
{
    // A slot that is already open is kept, so calling init again opens only what is still missing.
    if (slot)
        return true;
    std::wstring refusal;
    slot = openServiceEvent(name, EVENT_MODIFY_STATE, &refusal);
    if (slot)
        return true;
    if (!refusal.empty())
        logNamedObjectRefused(name, refusal);
    else
        gLog.log(L"CCommunicateKeelhouse::init OpenEvent %s fail, GetLastError=%d", nameText, GetLastError());
    return false;
}

} // namespace

bool CCommunicateKeelhouse::init()
{
    // The && stops at the first failure, so the update event stays unopened when the refresh event
    // cannot be opened.
    return openInto(m_refreshEvent, CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME,
                    L"CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME") &&
           openInto(m_updateSettingEvent, CTW_UPDATE_SETTING_EVENT_NAME, L"CTW_UPDATE_SETTING_EVENT_NAME");
}

void CCommunicateKeelhouse::close()
{
    if (m_refreshEvent)
        CloseHandle(m_refreshEvent);
    if (m_updateSettingEvent)
        CloseHandle(m_updateSettingEvent);
    // Nulling the handles lets close run again, as the destructor does, without closing a handle
    // twice.
    m_refreshEvent = nullptr;
    m_updateSettingEvent = nullptr;
}

bool CCommunicateKeelhouse::setRefreshEvent()
{
    // False when the event was never opened or when SetEvent fails.
    return m_refreshEvent && SetEvent(m_refreshEvent);
}

bool CCommunicateKeelhouse::setUpdateSettingEvent()
{
    return m_updateSettingEvent && SetEvent(m_updateSettingEvent);
}
