/*
 * Decides which programs the service starts as the system account, and with what. Administrator
 * pairs of function code, program path, parameters and a logon-screen flag are normalised by
 * setAdminPairs and stored under gPairsLock. configured, configuredForAnyFunction and composed
 * first pass the user's path through userProgram, then match it against a copy of the pairs and
 * fill a SystemCommand; ownTool builds commands for the fixed tools. whyChangeable reads the
 * security of a program and its folders through fileSecurityPort. allowedOnLogonScreen also
 * consults gLogonScreenClosed, set when setAdminPairsFromFile refuses the file, and each refusal
 * is logged in one line by refuse.
 */
#include "SystemStartPolicy.h"

#include "CHVLog.h"
#include "FileSecurity.h"
#include "GloabInit.h"
#include "OwnProgramPath.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gPairsLock;
// Replaced whole by setAdminPairs or cleared by setAdminPairsFromFile; readers copy it through
// pairsSnapshot and match without the lock.
std::vector<AdminPair> gPairs; // paths expanded and normalised
// Empty while the device configuration file may start programs on the logon
// screen; otherwise why not.
std::wstring gLogonScreenClosed;
// Only stored and read here; true until setAssignmentsMachineWide changes it.
std::atomic<bool> gMachineWide{true};

// Full path with "..", "." and "/" resolved; empty when it cannot be had.
std::wstring fullPath(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    // With no buffer the call answers the size including the NUL; the second call answers the
    // length without it, so got >= need means the answer changed between the calls. Example:
    // "C:\a\..\b.exe" gives need 9 and got 8, "C:\b.exe".
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return std::wstring();
    std::wstring out(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, &out[0], nullptr);
    if (got == 0 || got >= need)
        return std::wstring();
    out.resize(got);
    return out;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // Ordinal comparison, case ignored and no locale rules, with the lengths given.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

void replaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    // The search resumes after the inserted text, so a replacement that holds WHAT is not expanded
    // again.
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

std::wstring fileName(const std::wstring& path)
{
    size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring folderOf(const std::wstring& path)
{
    size_t cut = path.find_last_of(L'\\');
    // "C:\x.exe" gives "C:", and "C:" gives an empty string, which ends whyChangeable's climb.
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The service, its launcher, the configuration program and the fixed tools
// that only their own functions start: never what an assignment names.
bool isOwnProgram(const std::wstring& program)
{
    // Matched by file name only, in any folder: "D:\Other\Sightbox.exe" counts as one of the
    // service's own.
    static const wchar_t* const names[] = {L"Keelhouse.exe", L"Lampwick.exe",  L"Tunewell.exe", L"Murmurlet.exe",
                                           L"Keycaddy.exe",  L"Sightbox.exe",  L"Tailorbox.exe"};
    std::wstring name = fileName(program);
    for (const wchar_t* own : names)
        if (sameIgnoringCase(name, own))
            return true;
    // When the service's path cannot be read, only the name list decides.
    std::wstring self = ownProgramPath(L"SystemStartPolicy::isOwnProgram");
    return !self.empty() && sameIgnoringCase(program, self);
}

// A user's path, placeholders of the known kinds expanded, in normal form.
bool userProgram(const std::wstring& appPath, std::wstring* program)
{
    std::wstring expanded = expandAppPathPlaceholders(appPath, AppPathRoots::ofThisProcess());
    // The user's path is expanded but not passed through fullPath, so it must already be in full
    // normal form; administrator paths are resolved first in setAdminPairs.
    if (const wchar_t* why = SystemStartPolicy::notNormalForm(expanded)) {
        SystemStartPolicy::refuse(appPath, why);
        return false;
    }
    if (isOwnProgram(expanded)) {
        SystemStartPolicy::refuse(expanded, L"the service's own program is never the target of an assignment");
        return false;
    }
    *program = expanded;
    return true;
}

// ERROR is what a read of a path that is not there answers.
bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::vector<AdminPair> pairsSnapshot()
{
    std::lock_guard<std::mutex> lock(gPairsLock);
    return gPairs;
}

// Fixed words and numbers only: nothing that names a file, a variable or a second command.
bool composedText(const std::wstring& text)
{
    // Only ASCII letters, digits, space, comma, slash and hyphen pass: "/Rotate 90,1" passes,
    // while "a.txt" fails on the dot and "%x%" on the percent sign.
    for (wchar_t c : text) {
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L' ' ||
                  c == L',' || c == L'/' || c == L'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

AppPathRoots AppPathRoots::ofThisProcess()
{
    AppPathRoots roots;
    wchar_t windows[MAX_PATH] = {};
    // The answer is the length without the NUL; 0 or MAX_PATH or more means failure, and
    // systemRoot and homeDrive then stay empty.
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        roots.systemRoot = windows;
        // The part before the first backslash: "C:\Windows" gives "C:".
        roots.homeDrive = roots.systemRoot.substr(0, roots.systemRoot.find(L'\\'));
    }
    roots.installPath = SystemStartPolicy::serviceFolder();
    return roots;
}

std::wstring expandAppPathPlaceholders(const std::wstring& text, const AppPathRoots& roots)
{
    std::wstring out = text;
    // Only one kind is expanded per text: %HomeDrive% when present, else %InstallPath%, else
    // %SystemRoot%. A placeholder left in the text keeps its "%", and notNormalForm refuses it for
    // that.
    if (out.find(L"%HomeDrive%") != std::wstring::npos)
        replaceAll(out, L"%HomeDrive%", roots.homeDrive);
    else if (out.find(L"%InstallPath%") != std::wstring::npos)
        replaceAll(out, L"%InstallPath%", roots.installPath);
    else
        replaceAll(out, L"%SystemRoot%", roots.systemRoot);
    return out;
}

const wchar_t* SystemStartPolicy::notNormalForm(const std::wstring& path)
{
    if (path.empty())
        return L"empty program path";
    for (wchar_t c : path) {
        if (c < 0x20 || c == 0x7F)
            return L"control character in the program path";
        if (c == L'/')
            return L"\"/\" in the program path";
        if (c == L'"')
            return L"quote in the program path";
        if (c == L'%')
            return L"unexpanded variable in the program path";
    }
    // A letter, a colon, a backslash and at least one more character: "C:\" alone and
    // "\\host\share" both fail.
    bool drive = path.size() > 3 && ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
                 path[1] == L':' && path[2] == L'\\';
    if (!drive)
        return L"not a full path on a drive";
    // Example: "C:\a\..\b.exe" resolves to "C:\b.exe" and is refused; only a difference in case is
    // accepted.
    if (!sameIgnoringCase(fullPath(path), path))
        return L"program path differs from its normalised form";
    // GetFullPathName keeps ". " at the end of a folder name; the file system drops it.
    for (size_t pos = path.find(L'\\'); pos != std::wstring::npos; pos = path.find(L'\\', pos + 1))
        if (pos > 0 && (path[pos - 1] == L'.' || path[pos - 1] == L' '))
            return L"program path differs from its normalised form";
    // GetLongPathName answers 0 for a path that does not exist, and the short-name check is then
    // skipped. Example: "C:\PROGRA~1\x.exe", once it resolves to its long form, is refused.
    std::wstring longForm(MAX_PATH * 4, L'\0');
    DWORD n = GetLongPathNameW(path.c_str(), &longForm[0], static_cast<DWORD>(longForm.size()));
    if (n > 0 && n < longForm.size()) {
        longForm.resize(n);
        if (!sameIgnoringCase(longForm, path))
            return L"short name in the program path";
    }
    return nullptr;
}

void SystemStartPolicy::setAdminPairs(const std::vector<AdminPair>& pairs)
{
    AppPathRoots roots = AppPathRoots::ofThisProcess();
    std::vector<AdminPair> normal;
    for (const AdminPair& p : pairs) {
        // A pair without a path is dropped without a log line.
        if (p.appPath.empty())
            continue;
        AdminPair n = p;
        // Only the path changes: the function code, parameters and logon-screen flag of the pair
        // are kept.
        n.appPath = fullPath(expandAppPathPlaceholders(p.appPath, roots));
        if (const wchar_t* why = notNormalForm(n.appPath)) {
            gLog.log(L"SystemStartPolicy::setAdminPairs pair left out, %s: %s", why, p.appPath.c_str());
            continue;
        }
        normal.push_back(n);
    }
    std::lock_guard<std::mutex> lock(gPairsLock);
    gPairs = normal;
    // A new list also opens the logon screen again after an earlier refusal of the file.
    gLogonScreenClosed.clear();
}

void SystemStartPolicy::setAdminPairsFromFile(const DeviceFileTrust& file, const std::vector<AdminPair>& pairs)
{
    // Only when file.trusted() is true are the pairs taken.
    if (file.trusted()) {
        setAdminPairs(pairs);
        return;
    }
    // A user who may write the file could name any program in it.
    gLog.log(L"SystemStartPolicy refused %s: %s, no program it names starts as the system account and none on "
             L"the logon screen",
             file.filePath().c_str(), file.whyNot().c_str());
    std::lock_guard<std::mutex> lock(gPairsLock);
    // With no pairs, configured, configuredForAnyFunction and composed refuse everything, and the
    // closed text makes allowedOnLogonScreen refuse ownTool commands as well.
    gPairs.clear();
    gLogonScreenClosed = L"the device configuration file can be changed by non-administrators";
}

void SystemStartPolicy::refuse(const std::wstring& program, const wchar_t* reason)
{
    gLog.log(L"SystemStartPolicy refused %s: %s", program.c_str(), reason);
}

bool SystemStartPolicy::configured(DWORD functionCode, const std::wstring& appPath,
                                   const std::wstring& appParameter, SystemCommand* command)
{
    std::wstring program;
    if (!userProgram(appPath, &program))
        return false;
    // programKnown tells "wrong parameters" apart from "wrong program" in the refusal.
    bool programKnown = false;
    bool matched = false;
    for (const AdminPair& p : pairsSnapshot()) {
        if (p.functionCode != functionCode || !sameIgnoringCase(p.appPath, program))
            continue;
        programKnown = true;
        // Parameters must match exactly, case included.
        if (p.appParameter == appParameter) {
            command->m_program = p.appPath;
            command->m_parameters = p.appParameter;
            // OR-ed: one matching pair with the logon-screen flag is enough, and a flag already
            // true in COMMAND stays true.
            command->m_logonScreen = command->m_logonScreen || p.logonScreen;
            matched = true;
        }
    }
    if (matched)
        return true;
    refuse(program, programKnown ? L"parameters are not the administrator's for this program"
                                 : L"not a program the administrator configured for this function");
    return false;
}

bool SystemStartPolicy::configuredForAnyFunction(const std::wstring& appPath, const std::wstring& appParameter,
                                                 SystemCommand* command)
{
    std::wstring program;
    if (!userProgram(appPath, &program))
        return false;
    bool matched = false;
    for (const AdminPair& p : pairsSnapshot()) {
        // The function code is not compared: any function's pair with this program and these
        // parameters matches.
        if (sameIgnoringCase(p.appPath, program) && p.appParameter == appParameter) {
            command->m_program = p.appPath;
            command->m_parameters = p.appParameter;
            command->m_logonScreen = command->m_logonScreen || p.logonScreen;
            matched = true;
        }
    }
    if (matched)
        return true;
    refuse(program, L"not a program and parameters the administrator configured");
    return false;
}

bool SystemStartPolicy::composed(DWORD functionCode, const std::wstring& appPath, const std::wstring& parameters,
                                 SystemCommand* command)
{
    std::wstring program;
    if (!userProgram(appPath, &program))
        return false;
    // The caller's parameters are checked only for their characters, and the command carries them;
    // the pair grants only the program for this function.
    if (!composedText(parameters)) {
        refuse(program, L"parameters hold more than numbers and fixed words");
        return false;
    }
    bool matched = false;
    for (const AdminPair& p : pairsSnapshot()) {
        if (p.functionCode == functionCode && sameIgnoringCase(p.appPath, program)) {
            command->m_program = p.appPath;
            command->m_parameters = parameters;
            command->m_logonScreen = command->m_logonScreen || p.logonScreen;
            matched = true;
        }
    }
    if (matched)
        return true;
    refuse(program, L"not a program the administrator configured for this function");
    return false;
}

bool SystemStartPolicy::configuredParameter(DWORD functionCode, const std::wstring& appParameter)
{
    // Only pairs with the logon-screen flag count, whatever their program.
    for (const AdminPair& p : pairsSnapshot())
        if (p.functionCode == functionCode && p.logonScreen && p.appParameter == appParameter)
            return true;
    return false;
}

bool SystemStartPolicy::ownTool(const std::wstring& toolPath, const std::wstring& parameters,
                                SystemCommand* command)
{
    // Only the path's form is checked here.
    if (const wchar_t* why = notNormalForm(toolPath)) {
        refuse(toolPath, why);
        return false;
    }
    command->m_program = toolPath;
    command->m_parameters = parameters;
    // The fixed tools run for the function that built their arguments.
    command->m_logonScreen = true;
    return true;
}

// Returns why PATH could be changed by others, or an empty string. It checks the file's own
// security, then whether the file is a link, then whether its own folder is writable, and then
// whether each folder above it up to the drive's root can be replaced. With ALSO_ALLOWED given,
// the refusal names accounts other than the console user and the administrators.
std::wstring SystemStartPolicy::whyChangeable(const std::wstring& path, const wchar_t* what, PSID alsoAllowed)
{
    const std::wstring noun = what;
    const std::wstring who = alsoAllowed != nullptr ? L"accounts other than the console user and the administrators"
                                                    : L"non-administrators";
    const std::wstring crossesLink = L"the way to the " + noun + L" crosses a junction or symbolic link";
    // A path that is not there is named as missing, not as a security fault.
    const std::wstring missing = L"the " + noun + L" does not exist";
    // The check reads through a link to its target and cannot tell who made
    // the link, so none is taken on the way.
    auto linkOrUnreadable = [&](const std::wstring& p) -> std::wstring {
        DWORD attributes = 0;
        if (!fileSecurityPort().attributes(p, &attributes))
            return isMissing(GetLastError())
                       ? missing
                       : L"the attributes of the " + noun + L" or a folder above it cannot be read";
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? crossesLink : std::wstring();
    };
    std::vector<BYTE> descriptor;
    if (!fileSecurityPort().read(path, &descriptor))
        return isMissing(GetLastError()) ? missing : L"the " + noun + L"'s security cannot be read";
    if (writableByNonAdministrators(descriptor, alsoAllowed))
        return L"the " + noun + L" is writable by " + who;
    std::wstring why = linkOrUnreadable(path);
    if (!why.empty())
        return why;
    // The file's own folder, then each one above it; a drive's root is
    // "X:\", never "X:" (which names the current folder of that drive).
    std::wstring folder = folderOf(path);
    // own is true only for the first folder, the file's own; the test used then is writability,
    // and for each folder above it replaceability.
    for (bool own = true; !folder.empty(); own = false) {
        // Example: for "C:\Tools\x.exe" the folders checked are "C:\Tools" and then "C:\", after
        // which the loop stops.
        bool root = folder.size() == 2 && folder[1] == L':';
        if (root)
            folder += L'\\';
        if (!fileSecurityPort().read(folder, &descriptor)) {
            if (isMissing(GetLastError()))
                return missing;
            return own ? L"the " + noun + L" folder's security cannot be read"
                       : L"the security of a folder above the " + noun + L" cannot be read";
        }
        if (own ? writableByNonAdministrators(descriptor, alsoAllowed)
                : replaceableByNonAdministrators(descriptor, alsoAllowed))
            return own ? L"the " + noun + L" folder is writable by " + who
                       : L"a folder above the " + noun + L" can be changed by " + who;
        why = linkOrUnreadable(folder);
        if (!why.empty())
            return why;
        if (root)
            break;
        folder = folderOf(folder);
    }
    return std::wstring();
}

bool SystemStartPolicy::filesSafe(const std::wstring& program)
{
    std::wstring why = whyChangeable(program, L"program", nullptr);
    if (why.empty())
        return true;
    refuse(program, why.c_str());
    return false;
}

bool SystemStartPolicy::filesSafeForUser(const std::wstring& program, PSID user)
{
    // USER goes to the checks as ALSO_ALLOWED.
    std::wstring why = whyChangeable(program, L"program", user);
    if (why.empty())
        return true;
    refuse(program, why.c_str());
    return false;
}

bool SystemStartPolicy::serviceStartSafe(const std::wstring& program)
{
    // The form is checked first, and only then the security of the files.
    if (const wchar_t* why = notNormalForm(program)) {
        refuse(program, why);
        return false;
    }
    return filesSafe(program);
}

void SystemStartPolicy::setAssignmentsMachineWide(bool machineWide)
{
    gMachineWide = machineWide;
}

bool SystemStartPolicy::assignmentsMachineWide()
{
    return gMachineWide;
}

bool SystemStartPolicy::allowedOnLogonScreen(const SystemCommand& command)
{
    // Copied under the lock and logged outside it.
    std::wstring closed;
    {
        std::lock_guard<std::mutex> lock(gPairsLock);
        closed = gLogonScreenClosed;
    }
    // A closed logon screen refuses every command, the fixed tools' included.
    if (!closed.empty()) {
        refuse(command.program(), closed.c_str());
        return false;
    }
    if (command.logonScreen())
        return true;
    refuse(command.program(), L"not a function the device offers on the logon screen");
    return false;
}

const wchar_t* SystemStartPolicy::notLocalUserPath(const std::wstring& path)
{
    // "\\host\share", "//host/share", "\\?\", "\\.\" and "\??\" alike.
    auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // Two leading slashes of either kind, or a slash followed by "?", mark a network or device
    // path.
    if (path.size() >= 2 && slash(path[0]) && (slash(path[1]) || path[1] == L'?'))
        return L"a network or device path is never opened for a user";
    bool drive = path.size() >= 3 && ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
                 path[1] == L':' && slash(path[2]);
    if (drive) {
        // GetDriveTypeW needs the root with its backslash: "X:\".
        wchar_t root[] = {path[0], L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) == DRIVE_REMOTE)
            return L"a network drive is never opened for a user";
    }
    return nullptr;
}

// Gives %InstallPath% its value in AppPathRoots::ofThisProcess.
std::wstring SystemStartPolicy::serviceFolder()
{
    // Empty before the start-up set it.
    return gKeelhouseFilePath;
}
