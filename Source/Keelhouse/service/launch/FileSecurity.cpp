/*
 * Reads a file's owner and DACL through a replaceable port and decides whether any account outside
 * a fixed trusted set could change it. fileSecurityPort hands out the port a test installed, or
 * else a platform reader. The two public checks run one DACL walk with different right masks.
 * SimulatedFileSecurity answers from SDDL strings kept per lower-cased path, filled by set or from
 * a list file, with one lock guarding both of its maps.
 */
#include "FileSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cwchar>
#include <cwctype>
#include <cstdio>
#include <sstream>

namespace {

class RealFileSecurity : public FileSecurityPort {
public:
    bool read(const std::wstring& path, std::vector<BYTE>* descriptor) override
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        // Only owner and DACL are asked for, and the descriptor comes back as one self-relative
        // block, so its length is all that must be copied.
        DWORD err = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, nullptr, nullptr, &sd);
        if (err != ERROR_SUCCESS || sd == nullptr) {
            // The call returns its error rather than setting it, so it is passed on as the last
            // error, as the port requires.
            SetLastError(err);
            return false;
        }
        DWORD n = GetSecurityDescriptorLength(sd);
        const BYTE* bytes = static_cast<const BYTE*>(sd);
        descriptor->assign(bytes, bytes + n);
        LocalFree(sd);
        return true;
    }
};

// Null until a test installs a port; being atomic lets a test thread swap it while others read.
std::atomic<FileSecurityPort*> gPort{nullptr};

std::wstring lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool sidIs(PSID sid, const wchar_t* text)
{
    PSID wanted = nullptr;
    // A string that fails to convert matches nothing.
    if (!ConvertStringSidToSidW(text, &wanted))
        return false;
    bool same = EqualSid(sid, wanted) != FALSE;
    LocalFree(wanted);
    return same;
}

// The system, the administrators and the installer service, and ALSO when given.
bool trusted(PSID sid, PSID also)
{
    // ALSO counts only when it is a valid SID.
    if (also != nullptr && IsValidSid(also) && EqualSid(sid, also))
        return true;
    return sidIs(sid, L"S-1-5-18") || sidIs(sid, L"S-1-5-32-544") ||
           sidIs(sid, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

// Rights that let a holder swap the program, add a file beside it or change
// who may do so. GENERIC_* survive in ACEs that were never mapped.
const ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
// Rights on a folder further up that let a holder move an entry of the way aside.
const ACCESS_MASK kSwappingRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

// Answers true whenever it cannot prove otherwise: an empty, invalid or unreadable descriptor, a
// missing or untrusted owner, an absent or null DACL, or an unreadable entry all count as
// changeable. It returns false only for a trusted owner whose every effective allow entry either
// lacks RIGHTS or names a trusted SID.
bool grantsNonAdministrators(const std::vector<BYTE>& descriptor, ACCESS_MASK rights, PSID also)
{
    if (descriptor.empty())
        return true;
    PSECURITY_DESCRIPTOR sd = const_cast<BYTE*>(descriptor.data());
    if (!IsValidSecurityDescriptor(sd))
        return true;
    // An owner may always rewrite the DACL.
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted) || owner == nullptr || !trusted(owner, also))
        return true;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr)
        return true; // no DACL: everyone has every right
    ACL_SIZE_INFORMATION info = {};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return true;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return true;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue; // applies to children only
        // Deny entries and other types are passed over, so a grant counts even where a deny entry
        // would withhold it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        // Both allowed-ACE layouts put the mask and the SID at the same places.
        const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // An entry granting an untrusted SID FILE_APPEND_DATA alone meets kChangingRights and
        // returns true, but meets nothing in kSwappingRights, so the same folder passes the check
        // for folders further up.
        if ((allowed->Mask & rights) != 0 && !trusted(sid, also))
            return true;
    }
    return false;
}

} // namespace

bool FileSecurityPort::attributes(const std::wstring& path, DWORD* attributes)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    *attributes = a;
    return true;
}

FileSecurityPort& fileSecurityPort()
{
    static RealFileSecurity real;
    FileSecurityPort* port = gPort.load();
    // The platform reader is built on first use and serves whenever no port is installed.
    return port != nullptr ? *port : real;
}

void setFileSecurityPortForTest(FileSecurityPort* port)
{
    gPort = port;
}

bool writableByNonAdministrators(const std::vector<BYTE>& descriptor, PSID alsoAllowed)
{
    return grantsNonAdministrators(descriptor, kChangingRights, alsoAllowed);
}

bool replaceableByNonAdministrators(const std::vector<BYTE>& descriptor, PSID alsoAllowed)
{
    return grantsNonAdministrators(descriptor, kSwappingRights, alsoAllowed);
}

const wchar_t* const SimulatedFileSecurity::kAdminOnly =
    L"O:BAG:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

SimulatedFileSecurity::SimulatedFileSecurity(std::wstring defaultSddl) : m_default(std::move(defaultSddl)) {}

// A later setting for the same path, in any case, replaces the earlier one.
void SimulatedFileSecurity::set(const std::wstring& path, const std::wstring& sddl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_byPath[lower(path)] = sddl;
}

void SimulatedFileSecurity::setAttributes(const std::wstring& path, DWORD attributes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_attributes[lower(path)] = attributes;
}

bool SimulatedFileSecurity::attributes(const std::wstring& path, DWORD* attributes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_attributes.find(lower(path));
    *attributes = it != m_attributes.end() ? it->second : FILE_ATTRIBUTE_NORMAL;
    return true;
}

bool SimulatedFileSecurity::loadFile(const std::wstring& listPath)
{
    FILE* f = _wfopen(listPath.c_str(), L"rb");
    if (f == nullptr)
        return false;
    std::string text;
    char chunk[4096];
    // The whole file is read in 4096-byte chunks before parsing, so lines may be any length.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    fclose(f);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        // A sizing call comes first, then the conversion; a conversion that returns 0 leaves an
        // empty string, which has no bar and is skipped.
        int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &wide[0], n);
        size_t wbar = wide.find(L'|');
        if (wbar == std::wstring::npos)
            continue;
        std::wstring value = wide.substr(wbar + 1);
        const std::wstring attributesTag = L"attributes:";
        // The number is parsed with base 0, so "attributes:0x10" and "attributes:16" both give 16;
        // any other value is taken as SDDL, and the path keeps any spaces before the bar.
        if (value.compare(0, attributesTag.size(), attributesTag) == 0)
            setAttributes(wide.substr(0, wbar),
                          static_cast<DWORD>(wcstoul(value.c_str() + attributesTag.size(), nullptr, 0)));
        else
            set(wide.substr(0, wbar), value);
    }
    // True once the file is read, however many of its lines were usable.
    return true;
}

bool SimulatedFileSecurity::read(const std::wstring& path, std::vector<BYTE>* descriptor)
{
    // The SDDL is copied under the lock and converted outside it.
    std::wstring sddl;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_byPath.find(lower(path));
        sddl = it != m_byPath.end() ? it->second : m_default;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG n = 0;
    // Malformed SDDL makes the read fail, leaving the conversion's last error.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, &n))
        return false;
    const BYTE* bytes = static_cast<const BYTE*>(sd);
    descriptor->assign(bytes, bytes + n);
    LocalFree(sd);
    return true;
}
