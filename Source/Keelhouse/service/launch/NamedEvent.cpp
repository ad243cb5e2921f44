/*
 * Creates the service's named events and decides whether an event that already exists under a name
 * may be used. createServiceEvent creates or opens the event and sorts the outcome into
 * NamedEventResult: a name held by an object of another kind, or one the service cannot open, is
 * refused at once; an event that already existed is accepted only when this process already holds
 * the name or ownedBySystemOrAdministrators accepts its owner. Each accepted handle adds one to a
 * per-name count in gHeld. closeServiceEvent must be given the same name so that the count drops
 * and the name is released at zero.
 */
#include "NamedEvent.h"

#include "NamedObjectTrust.h"

#include <map>
#include <mutex>

namespace {

// Names of which this process holds a handle: while one is open, the name
// stands for that object and no one else's.
std::mutex gHeldLock;
// Count per name of handles createServiceEvent returned and closeServiceEvent has not yet closed;
// a name leaves the map when its count reaches zero.
std::map<std::wstring, int> gHeld;

bool heldHere(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(gHeldLock);
    return gHeld.count(name) != 0;
}

void hold(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(gHeldLock);
    ++gHeld[name];
}

} // namespace

HANDLE createServiceEvent(const std::wstring& name, SECURITY_ATTRIBUTES* sa, bool manualReset,
                          NamedEventResult* result)
{
    HANDLE h = CreateEventW(sa, manualReset ? TRUE : FALSE, FALSE, name.c_str());
    // Read at once, because ERROR_ALREADY_EXISTS comes with a valid handle and any later call
    // would overwrite the code.
    DWORD err = GetLastError();
    if (h == nullptr) {
        // Another kind of object under the name, or an event that shuts the service out.
        if (err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED) {
            logNamedObjectRefused(name, err == ERROR_INVALID_HANDLE
                                            ? L"the name belongs to an object of another kind"
                                            : L"it exists already and does not let the service in");
            *result = NamedEventResult::Refused;
        } else {
            *result = NamedEventResult::Failed;
        }
        // Puts back CreateEventW's error whatever the logging left, so a caller of a Failed result
        // reads the right code.
        SetLastError(err);
        return nullptr;
    }
    // A new event is Created. One that existed but whose name this process holds already is
    // TakenOver without looking at its owner, as two functions share it.
    if (err != ERROR_ALREADY_EXISTS || heldHere(name)) {
        *result = err != ERROR_ALREADY_EXISTS ? NamedEventResult::Created : NamedEventResult::TakenOver;
        hold(name);
        return h;
    }
    std::wstring reason;
    // A foreign owner is refused and the handle closed, so this process keeps nothing of that
    // object open.
    if (!ownedBySystemOrAdministrators(h, &reason)) {
        logNamedObjectRefused(name, L"it exists already, " + reason);
        CloseHandle(h);
        *result = NamedEventResult::Refused;
        return nullptr;
    }
    *result = NamedEventResult::TakenOver;
    hold(name);
    return h;
}

void closeServiceEvent(const std::wstring& name, HANDLE event)
{
    if (event == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(gHeldLock);
        auto it = gHeld.find(name);
        // A name not in the map only has its handle closed; a count of two drops to one and the
        // name stays held.
        if (it != gHeld.end() && --it->second <= 0)
            gHeld.erase(it);
    }
    CloseHandle(event);
}
