// Objects a test makes under a name before the service does, as a given
// account would: the descriptor's owner says whose they are. Wine accepts any
// owner; on Windows only the system or an administrator could make the
// trusted ones.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>

namespace kh_test {

// What a normal user's program may leave under a name: open to everyone.
const wchar_t kUserOwnedOpen[] = L"D:(A;;GA;;;WD)";
// What a program running as an administrator may make first.
const wchar_t kAdministratorsOwned[] = L"O:BAD:(A;;GA;;;WD)";

// An event NAME with the descriptor SDDL (null: the creator's default security).
inline HANDLE createEventAs(const wchar_t* sddl, const std::wstring& name, bool manualReset = false,
                            bool set = false)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (sddl != nullptr && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    HANDLE h = CreateEventW(sd ? &sa : nullptr, manualReset ? TRUE : FALSE, set ? TRUE : FALSE, name.c_str());
    if (sd)
        LocalFree(sd);
    return h;
}

// Closes its handle when it goes, also when a test stops early.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE h = nullptr) : m_h(h) {}
    ~OwnedHandle() { close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return m_h; }
    void close() { reset(nullptr); }
    void reset(HANDLE h)
    {
        if (m_h != nullptr)
            CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h;
};

} // namespace kh_test
