#include "NamedEvent.h"

#include "CHVLog.h"

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <mutex>

namespace {

// Names of which this process holds a handle: while one is open, the name
// stands for that object and no one else's.
std::mutex gHeldLock;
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

void logRefusal(const std::wstring& name, const std::wstring& reason)
{
    gLog.log(L"Named object refused %s: %s", name.c_str(), reason.c_str());
    gErrorLog.log(L"Named object refused %s: %s", name.c_str(), reason.c_str());
}

std::wstring sidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring s(text);
    LocalFree(text);
    return s;
}

bool wellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

} // namespace

bool isSystemOrAdministrators(PSID sid)
{
    return sid != nullptr && IsValidSid(sid) &&
           (wellKnown(sid, WinLocalSystemSid) || wellKnown(sid, WinBuiltinAdministratorsSid));
}

HANDLE createServiceEvent(const std::wstring& name, SECURITY_ATTRIBUTES* sa, bool manualReset,
                          NamedEventResult* result)
{
    HANDLE h = CreateEventW(sa, manualReset ? TRUE : FALSE, FALSE, name.c_str());
    DWORD err = GetLastError();
    if (h == nullptr) {
        // Another kind of object under the name, or an event that shuts the service out.
        if (err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED) {
            logRefusal(name, err == ERROR_INVALID_HANDLE ? L"the name belongs to an object of another kind"
                                                         : L"it exists already and does not let the service in");
            *result = NamedEventResult::Refused;
        } else {
            *result = NamedEventResult::Failed;
        }
        SetLastError(err);
        return nullptr;
    }
    if (err != ERROR_ALREADY_EXISTS || heldHere(name)) {
        *result = err != ERROR_ALREADY_EXISTS ? NamedEventResult::Created : NamedEventResult::TakenOver;
        hold(name);
        return h;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                               &sd);
    bool trusted = rc == ERROR_SUCCESS && isSystemOrAdministrators(owner);
    if (!trusted) {
        if (rc != ERROR_SUCCESS)
            logRefusal(name, L"it exists already and its owner cannot be read, GetLastError=" + std::to_wstring(rc));
        else if (owner == nullptr)
            logRefusal(name, L"it exists already and has no owner");
        else
            logRefusal(name, L"it exists already, owned by " + sidText(owner) +
                                 L", not by the system or the administrators");
    }
    if (sd != nullptr)
        LocalFree(sd);
    if (!trusted) {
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
        if (it != gHeld.end() && --it->second <= 0)
            gHeld.erase(it);
    }
    CloseHandle(event);
}
