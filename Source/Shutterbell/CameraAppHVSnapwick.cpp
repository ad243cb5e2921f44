/*
 * Triggers the maker's camera application by setting a global named event, which the constructor
 * creates or opens. trigger only sets the event and does not wait for the application to react. If
 * construction could not get a handle, every trigger call logs and returns false.
 */
#include "CameraAppHVSnapwick.h"

#include "CHVLog.h"

#include <sddl.h>

CameraAppHVSnapwick::CameraAppHVSnapwick() : m_hEventTrigger(nullptr)
{
    // System: full access; interactive users: wait, set and reset. We ask only
    // to set it, so an event that another account created opens as well.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;0x100002;;;IU)", SDDL_REVISION_1,
                                                              &sd, nullptr)) {
        gLog.log(L"CameraAppHVSnapwick::CameraAppHVSnapwick ConvertStringSecurityDescriptor fail, GetLastError:%d",
                 (int)GetLastError());
        // The handle stays null here, so trigger fails without touching any event.
        return;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    // Manual reset: once set, the event stays signalled until something resets it. If the event
    // already exists, this opens it with the one access right asked for.
    m_hEventTrigger = CreateEventExW(&sa, L"Global\\HVNICameraButtonEvent", CREATE_EVENT_MANUAL_RESET,
                                     EVENT_MODIFY_STATE);
    if (m_hEventTrigger == nullptr)
        gLog.log(L"CameraAppHVSnapwick::CameraAppHVSnapwick CreateEvent fail,  GetLastError:%d", (int)GetLastError());
    // The descriptor is needed only while the event is created, so it is freed whether
    // CreateEventExW succeeded or not.
    LocalFree(sd);
}

CameraAppHVSnapwick::~CameraAppHVSnapwick()
{
    // The handle is null when construction failed, and only a real handle is closed.
    if (m_hEventTrigger != nullptr)
        CloseHandle(m_hEventTrigger);
}

bool CameraAppHVSnapwick::trigger()
{
    if (m_hEventTrigger == nullptr) {
        gLog.log(L"CameraAppHVSnapwick::trigger NULL == m_hEventTrigger");
        return false;
    }
    if (!SetEvent(m_hEventTrigger)) {
        gLog.log(L"CameraAppHVSnapwick::trigger SetEvent fail, GetLastError:%d", (int)GetLastError());
        return false;
    }
    gLog.log(L"CameraAppHVSnapwick::trigger success");
    return true;
}
