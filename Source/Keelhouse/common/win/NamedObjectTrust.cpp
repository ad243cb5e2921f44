/*
 * Decides whether a kernel object can be believed to be the service's by its owner alone:
 * GetSecurityInfo reads the owner SID, and it passes only when it equals the local system SID or
 * the builtin Administrators SID. A refused object comes with text naming its owner or the read's
 * failure, and the refusal line goes to both the debug and the error log.
 */
#include "NamedObjectTrust.h"

#include "CHVLog.h"

#include <aclapi.h>
#include <sddl.h>

// READ_CONTROL for interactive users: the configuration program checks the
// owner before it believes an event is the service's.
const wchar_t* const SERVICE_READY_EVENT_SDDL = L"O:SYD:(A;;0x1F0003;;;SY)(A;;0x120000;;;IU)";
const wchar_t* const SERVICE_LISTENER_EVENT_SDDL = L"O:SYD:(A;;0x1F0003;;;SY)(A;;0x20002;;;IU)";

namespace {

// A null SID or a failed conversion gives "?", so a reason can always be written; the converted
// text is allocated by the system and is copied before LocalFree.
std::wstring sidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring s(text);
    LocalFree(text);
    return s;
}

// Builds the well-known SID of TYPE with no domain SID in a buffer of the largest SID size, then
// compares; when the build fails the answer is no.
bool wellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

} // namespace

bool isSystemOrAdministrators(PSID sid)
{
    // IsValidSid comes first so that a malformed owner is refused instead of being compared.
    return sid != nullptr && IsValidSid(sid) &&
           (wellKnown(sid, WinLocalSystemSid) || wellKnown(sid, WinBuiltinAdministratorsSid));
}

bool ownedBySystemOrAdministrators(HANDLE object, std::wstring* reason)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Only the owner is requested; OWNER points into SD, so SD is freed only after the reason text
    // has been built from it.
    DWORD rc = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                               nullptr, &sd);
    bool trusted = rc == ERROR_SUCCESS && isSystemOrAdministrators(owner);
    if (!trusted && reason != nullptr) {
        if (rc != ERROR_SUCCESS)
            *reason = L"its owner cannot be read, GetLastError=" + std::to_wstring(rc);
        else if (owner == nullptr)
            *reason = L"it has no owner";
        else
            *reason = L"owned by " + sidText(owner) + L", not by the system or the administrators";
    }
    if (sd != nullptr)
        LocalFree(sd);
    return trusted;
}

void logNamedObjectRefused(const std::wstring& name, const std::wstring& reason)
{
    gLog.log(L"Named object refused %s: %s", name.c_str(), reason.c_str());
    gErrorLog.log(L"Named object refused %s: %s", name.c_str(), reason.c_str());
}
