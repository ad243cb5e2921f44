// Who may change a program before the system account starts it. The
// descriptor read is the one platform call here; tests and the test host put
// a simulated reader in its place (Wine makes every file's descriptor up).
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

class FileSecurityPort {
public:
    virtual ~FileSecurityPort() = default;
    // The self-relative descriptor (owner and DACL) of PATH; false, with the
    // last error set, when it cannot be read (ERROR_FILE_NOT_FOUND or
    // ERROR_PATH_NOT_FOUND: PATH is not there).
    virtual bool read(const std::wstring& path, std::vector<BYTE>* descriptor) = 0;
    // PATH's own attributes (a link itself, not its target); false, with the
    // last error set, when they cannot be read.
    virtual bool attributes(const std::wstring& path, DWORD* attributes);
};

FileSecurityPort& fileSecurityPort();
// Null puts the real reader back.
void setFileSecurityPortForTest(FileSecurityPort* port);

// True when an account other than the system, the administrators or the
// installer service (or ALSO_ALLOWED, when given) owns the object or is
// granted a right that lets it replace, add or delete content or change the
// object's security.
bool writableByNonAdministrators(const std::vector<BYTE>& descriptor, PSID alsoAllowed = nullptr);
// For a folder above the program's own: true when such an account owns it or
// may delete, rename or re-permission what it holds, and so swap the way to
// the program. Adding a new entry (users may create folders in a drive's
// root) swaps nothing.
bool replaceableByNonAdministrators(const std::vector<BYTE>& descriptor, PSID alsoAllowed = nullptr);

// Descriptors given as SDDL: one per path (ignoring case), a default for the rest.
class SimulatedFileSecurity : public FileSecurityPort {
public:
    // An administrator-installed program: owner Administrators, users read and execute.
    static const wchar_t* const kAdminOnly;

    explicit SimulatedFileSecurity(std::wstring defaultSddl = kAdminOnly);
    void set(const std::wstring& path, const std::wstring& sddl);
    // Wine shows no link as a reparse point: a test marks PATH as one here.
    // Paths not set answer FILE_ATTRIBUTE_NORMAL.
    void setAttributes(const std::wstring& path, DWORD attributes);
    // Lines "PATH|SDDL" and "PATH|attributes:0xHEX" (UTF-8 or ASCII); false
    // when the file cannot be read.
    bool loadFile(const std::wstring& listPath);
    bool read(const std::wstring& path, std::vector<BYTE>* descriptor) override;
    bool attributes(const std::wstring& path, DWORD* attributes) override;

private:
    std::mutex m_lock;
    std::wstring m_default;
    std::map<std::wstring, std::wstring> m_byPath;  // lower-case path -> SDDL
    std::map<std::wstring, DWORD> m_attributes;     // lower-case path -> attributes
};
