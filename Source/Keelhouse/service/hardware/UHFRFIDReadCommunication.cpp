/*
 * Creates, hands out and closes the two named events that report the reader button's press and
 * release. init builds one EventInfo per id and a parallel HANDLE array, then creates each event
 * through createOne; a name held by someone else leaves that entry's handle null instead of
 * failing init. sendEvent finds the entry by id, retries creation when its handle is null, and
 * sets it. unInitEvent closes each handle through closeServiceEvent and empties both containers,
 * so init can run again.
 */
#include "UHFRFIDReadCommunication.h"

#include "CHVLog.h"
#include "NamedEvent.h"

#include <sddl.h>

#include <new>

const wchar_t UHFRFIDReadCommunication::PRESS_EVENT_NAME[] = L"Global\\HVNButtonEventUHFRFIDReadBtnPress__";
const wchar_t UHFRFIDReadCommunication::RELEASE_EVENT_NAME[] = L"Global\\HVNButtonEventUHFRFIDReadBtnRelease__";

UHFRFIDReadCommunication::UHFRFIDReadCommunication() = default;

UHFRFIDReadCommunication::~UHFRFIDReadCommunication()
{
    unInitEvent();
}

bool UHFRFIDReadCommunication::init()
{
    // Starts from nothing, so a second init first closes whatever the previous one created.
    unInitEvent();
    const struct {
        DWORD id;
        const wchar_t* name;
    } events[] = {{UHFRFID_EVENT_PRESS, PRESS_EVENT_NAME}, {UHFRFID_EVENT_RELEASE, RELEASE_EVENT_NAME}};
    for (const auto& e : events) {
        std::unique_ptr<EventInfo> info(new (std::nothrow) EventInfo);
        if (!info)
            break;
        info->id = e.id;
        info->name = e.name;
        m_eventInfo.push_back(std::move(info));
    }
    // Value-initialised to null handles; createOne writes slot i as entry i gets its handle,
    // keeping the array in step with m_eventInfo.
    m_hEvents.reset(new (std::nothrow) HANDLE[m_eventInfo.size()]());
    // Fewer than two entries means an EventInfo allocation failed and the loop above stopped
    // early.
    if (!m_hEvents || m_eventInfo.size() != 2) {
        gLog.log(L"UHFRFIDReadCommunication::createEvent fail NULL == m_hEvents");
        gLog.log(L"UHFRFIDReadCommunication::init createEvent fail");
        unInitEvent();
        return false;
    }
    bool refused = false;
    for (size_t i = 0; i < m_eventInfo.size(); ++i) {
        if (!createOne(i)) {
            if (m_lastResult != NamedEventResult::Refused) {
                gLog.log(L"UHFRFIDReadCommunication::createEvent CreateEvent fail, GetLastError:%d", GetLastError());
                gLog.log(L"UHFRFIDReadCommunication::init createEvent fail");
                unInitEvent();
                return false;
            }
            // Someone else's object under the name fails only this function's
            // presses, never the service's start; each one tries again.
            refused = true;
            continue;
        }
        gLog.log(L"UHFRFIDReadCommunication::createEvent CreateEvent success");
    }
    if (refused) {
        gLog.log(L"UHFRFIDReadCommunication::init without a refused event, tried again at every press and release");
        return true;
    }
    gLog.log(L"UHFRFIDReadCommunication::createEvent success");
    gLog.log(L"UHFRFIDReadCommunication::init success");
    return true;
}

bool UHFRFIDReadCommunication::createOne(size_t index)
{
    EventInfo& e = *m_eventInfo[index];
    // The process's default access rules, but the administrators named as
    // owner: whoever meets the events later (the device's other RFID function,
    // the next start) judges them by an owner that does not depend on the
    // token's default (without a descriptor Wine gives them none).
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    // If the conversion fails, the event is still created, with null attributes instead of the
    // descriptor.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1, &sd, nullptr))
        sa.lpSecurityDescriptor = sd;
    e.handle = createServiceEvent(e.name, sd ? &sa : nullptr, false, &m_lastResult);
    // Saved and restored around LocalFree so init's log line reports the create's error, not the
    // free's.
    DWORD err = GetLastError();
    if (sd)
        LocalFree(sd);
    SetLastError(err);
    if (m_hEvents)
        m_hEvents[index] = e.handle;
    // True also when an existing event was taken over; m_lastResult tells init whether a null
    // handle was a refusal.
    return e.handle != nullptr;
}

void UHFRFIDReadCommunication::unInit()
{
    unInitEvent();
}

void UHFRFIDReadCommunication::unInitEvent()
{
    // Nothing held: returns quietly, so the destructor after an explicit unInit logs nothing.
    if (m_eventInfo.empty() && !m_hEvents)
        return;
    gLog.log(L"UHFRFIDReadCommunication::unInitEvent enter");
    for (size_t i = 0; i < m_eventInfo.size(); ++i) {
        if (m_eventInfo[i]->handle != nullptr) {
            gLog.log(L"UHFRFIDReadCommunication::unInitEvent CloseHandle");
            closeServiceEvent(m_eventInfo[i]->name, m_eventInfo[i]->handle);
            m_eventInfo[i]->handle = nullptr;
        }
        if (m_hEvents)
            m_hEvents[i] = nullptr;
    }
    m_hEvents.reset();
    m_eventInfo.clear();
    gLog.log(L"UHFRFIDReadCommunication::unInitEvent exit");
}

bool UHFRFIDReadCommunication::sendEvent(DWORD id)
{
    for (size_t i = 0; i < m_eventInfo.size(); ++i) {
        const std::unique_ptr<EventInfo>& e = m_eventInfo[i];
        // Only the entry with a matching id is used; an unknown id falls through to the fail line
        // and returns false.
        if (e->id != id)
            continue;
        // A name that was taken may be free by now.
        if (e->handle == nullptr && !createOne(i))
            break;
        if (!SetEvent(e->handle))
            break;
        gLog.log(L"UHFRFIDReadCommunication::sendEvent %d success", id);
        return true;
    }
    gLog.log(L"UHFRFIDReadCommunication::sendEvent %d fail", id);
    return false;
}
