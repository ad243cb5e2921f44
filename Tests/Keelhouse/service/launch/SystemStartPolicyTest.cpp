#include "CHVLog.h"
#include "FileSecurity.h"
#include "SystemStartPolicy.h"
#include "TestSupport.h"

#include <sddl.h>

#include <gtest/gtest.h>

namespace {

const AppPathRoots kRoots{L"C:", L"C:\\svc", L"C:\\windows"};

std::string narrow(const std::wstring& s)
{
    return kh_test::utf8(s);
}

TEST(SystemStartPolicy, ExpandsOnlyTheFirstPlaceholderKindPresent)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"%SystemRoot%\\system32\\osk.exe", L"C:\\windows\\system32\\osk.exe"},
        {L"%InstallPath%\\a.exe %InstallPath%", L"C:\\svc\\a.exe C:\\svc"},
        // HomeDrive wins; the other kinds stay as written.
        {L"%HomeDrive%\\x\\%SystemRoot%\\%InstallPath%", L"C:\\x\\%SystemRoot%\\%InstallPath%"},
        {L"%InstallPath%\\%SystemRoot%", L"C:\\svc\\%SystemRoot%"},
        {L"%systemroot%\\a.exe", L"%systemroot%\\a.exe"}, // case-sensitive
        {L"D:\\plain.exe", L"D:\\plain.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandAppPathPlaceholders(c.text, kRoots), c.expanded) << c.text;
}

// Every way of writing a path that the file system reads as another file.
TEST(SystemStartPolicy, OnlyTheOneNormalFormOfAPathPasses)
{
    struct Case {
        std::wstring path;
        bool normal;
    } cases[] = {
        {L"C:\\Tools\\tool.exe", true},
        {L"c:\\tools\\Tool.EXE", true},
        {L"C:\\Users\\Public\\evil.exe/..\\..\\..\\svc\\Tool.exe", false},
        {L"C:\\Users\\Public\\evil.exe\\..\\..\\..\\svc\\Tool.exe", false},
        {L"C:/Tools/tool.exe", false},
        {L"C:\\Tools\\.\\tool.exe", false},
        {L"C:\\Tools\\\\tool.exe", false},
        {L"C:\\Tools\\tool.exe.", false},
        {L"C:\\Tools\\tool.exe ", false},
        {L"C:\\Tools.\\tool.exe", false},
        {L"C:\\Tools \\tool.exe", false},
        {L"\"C:\\Tools\\tool.exe\"", false},
        {L"\\\\server\\share\\tool.exe", false},
        {L"\\\\?\\C:\\Tools\\tool.exe", false},
        {L"\\\\.\\C:\\Tools\\tool.exe", false},
        {L"%TEMP%\\tool.exe", false},
        {L"C:\\Tools\\%USERNAME%.exe", false},
        {L"Tools\\tool.exe", false},
        {L"\\Tools\\tool.exe", false},
        {L"C:tool.exe", false},
        {L"C:\\Tools\\tool.exe\n", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(SystemStartPolicy::notNormalForm(c.path) == nullptr, c.normal);
    }

    // A short (8.3) name of a real file is not its normal form.
    kh_test::ScratchDir dir(L"policy_short");
    std::wstring longName = dir.file(L"A long program name.exe");
    ASSERT_TRUE(kh_test::writeFileBytes(longName, "x"));
    wchar_t shortName[MAX_PATH] = {};
    DWORD n = GetShortPathNameW(longName.c_str(), shortName, MAX_PATH);
    EXPECT_EQ(SystemStartPolicy::notNormalForm(longName), nullptr);
    if (n > 0 && n < MAX_PATH && longName != shortName) {
        EXPECT_NE(SystemStartPolicy::notNormalForm(shortName), nullptr) << narrow(shortName);
    }
}

// A user's (AppPath, AppParameter) runs as the system account only when it
// is the administrator's pair for the same function.
TEST(SystemStartPolicy, RunsOnlyTheAdministratorsPairOfTheFunction)
{
    SystemStartPolicy::setAdminPairs({
        {0x10, L"D:\\Vendor\\HotKey.exe", L"0,0,0,0,91"},
        {0x06, L"D:\\Vendor\\calc.exe", L""},
        {0x08, L"D:\\Vendor\\..\\Vendor\\control.exe", L""},
        {0x0E, L"D:\\Vendor\\Cam.exe", L"/still"},
        {0x0E, L"D:\\Vendor\\Cam.exe", L"/video"},
        {0x06, L"D:\\svc\\Lampwick.exe", L""}, // listed, but never a target
        {0x06, L"", L"x"},
    });
    struct Case {
        DWORD code;
        std::wstring path;
        std::wstring parameter;
        bool allowed;
    } cases[] = {
        {0x10, L"D:\\Vendor\\HotKey.exe", L"0,0,0,0,91", true},
        {0x10, L"d:\\vendor\\hotkey.EXE", L"0,0,0,0,91", true},
        {0x08, L"D:\\Vendor\\control.exe", L"", true},
        {0x0E, L"D:\\Vendor\\Cam.exe", L"/video", true},
        // An allowed program with a parameter of the user's.
        {0x10, L"D:\\Vendor\\HotKey.exe", L"0,0,0,0,92", false},
        {0x08, L"D:\\Vendor\\control.exe", L"C:\\Users\\Public\\evil.cpl", false},
        {0x0E, L"D:\\Vendor\\Cam.exe", L"/still ", false},
        {0x0E, L"D:\\Vendor\\Cam.exe", L"%TEMP%", false},
        // The administrator's pair, but of another function.
        {0x10, L"D:\\Vendor\\control.exe", L"", false},
        {0x10, L"D:\\Vendor\\calc.exe", L"", false},
        // Other spellings of an allowed program.
        {0x10, L"D:\\Vendor\\sub\\..\\HotKey.exe", L"0,0,0,0,91", false},
        {0x10, L"D:/Vendor/HotKey.exe", L"0,0,0,0,91", false},
        {0x10, L"D:\\Vendor\\HotKey.exe.", L"0,0,0,0,91", false},
        {0x10, L"\"D:\\Vendor\\HotKey.exe\"", L"0,0,0,0,91", false},
        {0x10, L"C:\\Users\\Public\\evil.exe/..\\..\\..\\..\\Vendor\\HotKey.exe", L"0,0,0,0,91", false},
        // Our own programs, even when listed.
        {0x06, L"D:\\svc\\Lampwick.exe", L"", false},
        {0x06, L"", L"x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path + L" | " + c.parameter));
        SystemCommand command;
        EXPECT_EQ(SystemStartPolicy::configured(c.code, c.path, c.parameter, &command), c.allowed);
        if (c.allowed) {
            // What starts is the administrator's text, not the user's spelling.
            EXPECT_EQ(SystemStartPolicy::notNormalForm(command.program()), nullptr);
            EXPECT_EQ(command.parameters(), c.parameter);
        }
    }

    // Composed parameters: the administrator's program of the function, and
    // numbers and fixed words only.
    SystemCommand command;
    EXPECT_TRUE(SystemStartPolicy::composed(0x10, L"D:\\Vendor\\HotKey.exe", L"17,0,0,0,65,2", &command));
    EXPECT_EQ(command.program(), L"D:\\Vendor\\HotKey.exe");
    EXPECT_EQ(command.parameters(), L"17,0,0,0,65,2");
    EXPECT_FALSE(SystemStartPolicy::composed(0x0C, L"D:\\Vendor\\HotKey.exe", L"1,2", &command));
    EXPECT_FALSE(SystemStartPolicy::composed(0x10, L"D:\\Vendor\\HotKey.exe", L"C:\\evil.exe", &command));
    EXPECT_FALSE(SystemStartPolicy::composed(0x10, L"D:\\Vendor\\HotKey.exe", L"a & b", &command));
    EXPECT_FALSE(SystemStartPolicy::composed(0x10, L"D:\\Vendor\\HotKey.exe", L"%PATH%", &command));

    EXPECT_TRUE(SystemStartPolicy::configuredParameter(0x0E, L"/video"));
    EXPECT_FALSE(SystemStartPolicy::configuredParameter(0x10, L"/video"));
    SystemStartPolicy::setAdminPairs({});
}

std::vector<BYTE> descriptor(const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG n = 0;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &n)) << sddl;
    std::vector<BYTE> bytes(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + n);
    LocalFree(sd);
    return bytes;
}

TEST(SystemStartPolicy, WritableByNonAdministratorsFromTheDescriptor)
{
    struct Case {
        const wchar_t* sddl;
        bool writable;
    } cases[] = {
        {SimulatedFileSecurity::kAdminOnly, false},
        // What Wine makes up for every file: the user owns it.
        {L"O:S-1-5-21-0-0-0-1000G:S-1-5-21-0-0-0-1000D:(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;FA;;;SY)(A;;0x1200a9;;;WD)",
         true},
        {L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
         L"2271478464)",
         false},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)", true},   // authenticated users may modify
        {L"O:BAD:(A;;FA;;;BA)(A;;0x100116;;;BU)", true},   // users may add files and subfolders
        {L"O:BAD:(A;;FA;;;BA)(A;;GW;;;WD)", true},          // generic write to everyone
        {L"O:BAD:(A;;FA;;;BA)(A;;WD;;;IU)", true},          // change permissions
        {L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", true},          // delete
        {L"O:BAD:(A;OICIIO;FA;;;CO)(A;;FA;;;BA)", false},   // creator-owner: children only
        {L"O:BAD:(A;OICIIO;FA;;;BU)(A;;0x1200a9;;;BU)", false},
        {L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)", false},         // a deny grants nothing
        {L"O:BAD:", false},                                 // empty DACL: nobody
        {L"O:BA", true},                                    // no DACL: everybody
        {L"O:BUD:(A;;FA;;;BA)", true},                      // owned by users
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.sddl));
        EXPECT_EQ(writableByNonAdministrators(descriptor(c.sddl)), c.writable);
    }
    EXPECT_TRUE(writableByNonAdministrators({}));
}

// Every folder on the way to the program, up to the drive's root: the own
// folder must not take new files, a folder further up must not let an entry
// be moved aside (new folders in a drive's root are what Windows allows).
TEST(SystemStartPolicy, FilesSafeChecksTheRootAndEveryFolderAbove)
{
    const wchar_t* open = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)";      // users may modify
    const wchar_t* rootLike = L"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)(A;CI;0x4;;;AU)"
                              L"(A;OICIIO;SDGXGWGR;;;AU)";                  // a drive's root as Windows sets it
    const wchar_t* deleteChild = L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)"; // users may delete entries
    struct Case {
        const char* what;
        std::wstring program;
        std::vector<std::pair<std::wstring, std::wstring>> security;
        const wchar_t* refusal; // null: allowed
    };
    const Case cases[] = {
        {"administrators' folders all the way up", L"C:\\Vendor\\Tools\\t.exe", {}, nullptr},
        {"a drive's root with users' new folders, program deeper", L"C:\\Vendor\\Tools\\t.exe",
         {{L"C:\\", rootLike}}, nullptr},
        {"program in the root: the root itself, not the current folder", L"C:\\t.exe", {{L"C:\\", open}},
         L"the program folder is writable by non-administrators"},
        {"program in a root that takes new folders", L"C:\\t.exe", {{L"C:\\", rootLike}},
         L"the program folder is writable by non-administrators"},
        {"the parent of the program's folder lets users modify", L"C:\\Vendor\\Tools\\t.exe",
         {{L"C:\\Vendor", open}}, L"a folder above the program can be changed by non-administrators"},
        {"the root lets users delete entries", L"C:\\Vendor\\Tools\\t.exe", {{L"C:\\", deleteChild}},
         L"a folder above the program can be changed by non-administrators"},
        {"a folder above owned by users", L"C:\\Vendor\\Tools\\t.exe",
         {{L"C:\\Vendor", L"O:BUD:(A;;FA;;;BA)(A;;0x1200a9;;;BU)"}},
         L"a folder above the program can be changed by non-administrators"},
        {"the program's own folder", L"C:\\Vendor\\Tools\\t.exe", {{L"C:\\Vendor\\Tools", open}},
         L"the program folder is writable by non-administrators"},
    };
    static kh_test::ScratchDir dir(L"policy_files");
    CHVLog::setSwitchForTest(1);
    gLog.init(LOG_FOLDER_GIVEN, L"policy.log", dir.path().c_str(), LOG_CAP_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedFileSecurity security;
        for (const auto& s : c.security)
            security.set(s.first, s.second);
        setFileSecurityPortForTest(&security);
        size_t mark = kh_test::readUtf16File(dir.file(L"policy.log")).size();
        EXPECT_EQ(SystemStartPolicy::filesSafe(c.program), c.refusal == nullptr);
        std::wstring log = kh_test::readUtf16File(dir.file(L"policy.log")).substr(mark);
        if (c.refusal != nullptr) {
            EXPECT_NE(log.find(L"SystemStartPolicy refused " + c.program + L": " + c.refusal), std::wstring::npos)
                << narrow(log);
        }
        setFileSecurityPortForTest(nullptr);
    }
}

// A reader that answers ERROR for every path, as a file the service may not read would.
class FailingReader : public FileSecurityPort {
public:
    explicit FailingReader(DWORD error) : m_error(error) {}
    bool read(const std::wstring&, std::vector<BYTE>*) override
    {
        SetLastError(m_error);
        return false;
    }

private:
    DWORD m_error;
};

// A program that is not there is named as missing, not as a security fault
// (the real reader, as the shipped service reads); a read refused for
// another reason still says the security cannot be read.
TEST(SystemStartPolicy, AMissingFileIsNamedAsMissing)
{
    static kh_test::ScratchDir dir(L"policy_missing");
    CHVLog::setSwitchForTest(1);
    gLog.init(LOG_FOLDER_GIVEN, L"policy.log", dir.path().c_str(), LOG_CAP_DEBUG);
    FailingReader denied(ERROR_ACCESS_DENIED);
    struct Case {
        const char* what;
        FileSecurityPort* port; // null: the real reader
        std::wstring path;
        const wchar_t* noun;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {"a removed program", nullptr, dir.file(L"Shutterbell.exe"), L"program", L"the program does not exist"},
        {"its folder gone too", nullptr, dir.file(L"gone\\Shutterbell.exe"), L"program",
         L"the program does not exist"},
        {"the device configuration file", nullptr, dir.file(L"Quillmark.xml"), L"device configuration file",
         L"the device configuration file does not exist"},
        {"a read refused", &denied, dir.file(L"Shutterbell.exe"), L"program", L"the program's security cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFileSecurityPortForTest(c.port);
        EXPECT_EQ(narrow(SystemStartPolicy::whyChangeable(c.path, c.noun, nullptr)), narrow(c.reason));
        setFileSecurityPortForTest(nullptr);
    }
    // The refusal line names the path.
    const std::wstring program = dir.file(L"Shutterbell.exe");
    size_t mark = kh_test::readUtf16File(dir.file(L"policy.log")).size();
    EXPECT_FALSE(SystemStartPolicy::filesSafe(program));
    std::wstring log = kh_test::readUtf16File(dir.file(L"policy.log")).substr(mark);
    EXPECT_NE(log.find(L"SystemStartPolicy refused " + program + L": the program does not exist"), std::wstring::npos)
        << narrow(log);
    // Once it is there, it is judged by who may change it.
    ASSERT_TRUE(kh_test::writeFileBytes(program, "MZ"));
    EXPECT_EQ(SystemStartPolicy::whyChangeable(program, L"program", nullptr).find(L"does not exist"),
              std::wstring::npos);
}

// A start as the console user never hands the service a path it would open
// on another machine with its own rights.
TEST(SystemStartPolicy, UserStartsOnlyFromLocalPaths)
{
    struct Case {
        const wchar_t* path;
        bool local;
    } cases[] = {
        {L"C:\\Tools\\tool.exe", true},
        {L"C:/Tools/tool.exe", true},
        {L"tool.exe", true},
        {L"\\\\host\\share\\x.exe", false},
        {L"\\\\host@SSL\\DavWWWRoot\\x.exe", false},
        {L"//host/share/x.exe", false},
        {L"\\/host\\share\\x.exe", false},
        {L"/\\host/share/x.exe", false},
        {L"\\\\?\\C:\\Tools\\tool.exe", false},
        {L"\\\\?\\UNC\\host\\share\\x.exe", false},
        {L"\\\\.\\C:\\Tools\\tool.exe", false},
        {L"\\??\\C:\\Tools\\tool.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(SystemStartPolicy::notLocalUserPath(c.path) == nullptr, c.local);
    }
}

// On the logon screen only the pairs of the functions the device offers there.
TEST(SystemStartPolicy, LogonScreenTakesOnlyPairsOfItsFunctions)
{
    AdminPair calc{0x06, L"D:\\Vendor\\calc.exe", L""};
    calc.logonScreen = false;
    AdminPair osd{0x05, L"D:\\Vendor\\Osd.exe", L"Up"};
    AdminPair keyboardDesktop{0x09, L"D:\\Vendor\\osk.exe", L"/desktop"};
    keyboardDesktop.logonScreen = false;
    AdminPair keyboard{0x09, L"D:\\Vendor\\osk.exe", L"/logon"};
    // The same program for a listed and an unlisted function.
    AdminPair shared{0x06, L"D:\\Vendor\\shared.exe", L""};
    shared.logonScreen = false;
    AdminPair sharedListed{0x06, L"D:\\Vendor\\shared.exe", L""};
    SystemStartPolicy::setAdminPairs({calc, osd, keyboardDesktop, keyboard, shared, sharedListed});

    SystemCommand command;
    ASSERT_TRUE(SystemStartPolicy::configured(0x06, L"D:\\Vendor\\calc.exe", L"", &command));
    EXPECT_FALSE(command.logonScreen());
    EXPECT_FALSE(SystemStartPolicy::allowedOnLogonScreen(command));
    SystemCommand composedCommand;
    ASSERT_TRUE(SystemStartPolicy::composed(0x05, L"D:\\Vendor\\Osd.exe", L"/Volume 5", &composedCommand));
    EXPECT_TRUE(composedCommand.logonScreen());
    SystemCommand sharedCommand;
    ASSERT_TRUE(SystemStartPolicy::configured(0x06, L"D:\\Vendor\\shared.exe", L"", &sharedCommand));
    EXPECT_TRUE(sharedCommand.logonScreen());
    SystemCommand anyCommand;
    ASSERT_TRUE(SystemStartPolicy::configuredForAnyFunction(L"D:\\Vendor\\calc.exe", L"", &anyCommand));
    EXPECT_FALSE(anyCommand.logonScreen());
    SystemCommand tool;
    ASSERT_TRUE(SystemStartPolicy::ownTool(L"D:\\svc\\Sightbox.exe", L"/GetOrientation", &tool));
    EXPECT_TRUE(tool.logonScreen());
    EXPECT_TRUE(SystemStartPolicy::configuredParameter(0x09, L"/logon"));
    EXPECT_FALSE(SystemStartPolicy::configuredParameter(0x09, L"/desktop"));
    SystemStartPolicy::setAdminPairs({});
}

// The check reads a link's target, so a junction or symbolic link anywhere on
// the way (made where users may add a folder) is refused, whoever's the target.
TEST(SystemStartPolicy, FilesSafeRefusesAJunctionOrLinkOnTheWay)
{
    const std::wstring program = L"C:\\Vendor\\Tools\\t.exe";
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        const wchar_t* path; // the path the port reports as a reparse point, or null
        DWORD attributes;
    };
    const Case cases[] = {
        {"no link", nullptr, 0},
        {"the program is a symbolic link", L"C:\\Vendor\\Tools\\t.exe", link},
        {"the program's folder is a junction", L"C:\\Vendor\\Tools", link | FILE_ATTRIBUTE_DIRECTORY},
        {"a folder above is a junction", L"C:\\Vendor", link | FILE_ATTRIBUTE_DIRECTORY},
        {"the spelling of the path does not matter", L"c:\\VENDOR", link | FILE_ATTRIBUTE_DIRECTORY},
        {"the root", L"C:\\", link | FILE_ATTRIBUTE_DIRECTORY},
    };
    static kh_test::ScratchDir dir(L"policy_links");
    CHVLog::setSwitchForTest(1);
    gLog.init(LOG_FOLDER_GIVEN, L"policy.log", dir.path().c_str(), LOG_CAP_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedFileSecurity security;
        if (c.path != nullptr)
            security.setAttributes(c.path, c.attributes);
        setFileSecurityPortForTest(&security);
        size_t mark = kh_test::readUtf16File(dir.file(L"policy.log")).size();
        EXPECT_EQ(SystemStartPolicy::filesSafe(program), c.path == nullptr);
        std::wstring log = kh_test::readUtf16File(dir.file(L"policy.log")).substr(mark);
        if (c.path != nullptr) {
            EXPECT_NE(log.find(L"SystemStartPolicy refused " + program +
                               L": the way to the program crosses a junction or symbolic link"),
                      std::wstring::npos)
                << narrow(log);
        }
        setFileSecurityPortForTest(nullptr);
    }
}

// A program started as the console user from machine-wide assignments: that
// user may own and change it, no other account but the administrators and
// the system.
TEST(SystemStartPolicy, AConsoleUserMayChangeOnlyTheirOwnProgram)
{
    const wchar_t* me = L"S-1-5-21-0-0-0-1000";
    const std::wstring mine = L"O:S-1-5-21-0-0-0-1000D:(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;FA;;;SY)(A;;FA;;;BA)";
    const std::wstring others = L"O:S-1-5-21-0-0-0-1001D:(A;;FA;;;S-1-5-21-0-0-0-1001)(A;;FA;;;SY)(A;;0x1200a9;;;WD)";
    const std::wstring program = L"C:\\Users\\me\\Tools\\t.exe";
    const std::wstring who = L"accounts other than the console user and the administrators";
    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> security;
        bool linkAbove;
        std::wstring refusal; // empty: allowed
    };
    const Case cases[] = {
        {"administrators' folders", {}, false, L""},
        {"the user's own folder and program", {{L"C:\\Users\\me\\Tools", mine}, {program, mine}}, false, L""},
        {"another user's folder", {{L"C:\\Users\\me\\Tools", others}}, false,
         L"the program folder is writable by " + who},
        {"a program everyone may write", {{program, L"O:BAD:(A;;FA;;;BA)(A;;FA;;;WD)"}}, false,
         L"the program is writable by " + who},
        {"another user may move a folder above aside", {{L"C:\\Users", L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;AU)"}},
         false, L"a folder above the program can be changed by " + who},
        {"the user's own folder through a junction", {{L"C:\\Users\\me\\Tools", mine}}, true,
         L"the way to the program crosses a junction or symbolic link"},
    };
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(me, &user));
    static kh_test::ScratchDir dir(L"policy_user");
    CHVLog::setSwitchForTest(1);
    gLog.init(LOG_FOLDER_GIVEN, L"policy.log", dir.path().c_str(), LOG_CAP_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedFileSecurity security;
        for (const auto& s : c.security)
            security.set(s.first, s.second);
        if (c.linkAbove)
            security.setAttributes(L"C:\\Users\\me", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        setFileSecurityPortForTest(&security);
        size_t mark = kh_test::readUtf16File(dir.file(L"policy.log")).size();
        EXPECT_EQ(SystemStartPolicy::filesSafeForUser(program, user), c.refusal.empty());
        std::wstring log = kh_test::readUtf16File(dir.file(L"policy.log")).substr(mark);
        if (!c.refusal.empty()) {
            EXPECT_NE(log.find(L"SystemStartPolicy refused " + program + L": " + c.refusal), std::wstring::npos)
                << narrow(log);
        }
        setFileSecurityPortForTest(nullptr);
    }
    // What the user may change never runs as the system account.
    SimulatedFileSecurity security;
    security.set(L"C:\\Users\\me\\Tools", mine);
    setFileSecurityPortForTest(&security);
    EXPECT_FALSE(SystemStartPolicy::filesSafe(program));
    setFileSecurityPortForTest(nullptr);
    LocalFree(user);
}

// The administrator's pairs, and with them every start on the logon screen,
// come only from a device configuration file that users cannot change.
TEST(SystemStartPolicy, LogonScreenPairsOnlyFromAFileUsersCannotChange)
{
    const std::wstring file = L"C:\\svc\\Quillmark.xml";
    const wchar_t* usersWrite = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)";
    struct Case {
        const char* what;
        const wchar_t* path;
        bool link;
        const wchar_t* refusal; // null: the pairs are taken
    };
    const Case cases[] = {
        {"an administrator's file", nullptr, false, nullptr},
        {"users may write the file", L"C:\\svc\\Quillmark.xml", false,
         L"the device configuration file is writable by non-administrators"},
        {"users may add a file beside it", L"C:\\svc", false,
         L"the device configuration file folder is writable by non-administrators"},
        {"its folder is a junction", L"C:\\svc", true,
         L"the way to the device configuration file crosses a junction or symbolic link"},
    };
    static kh_test::ScratchDir dir(L"policy_file");
    CHVLog::setSwitchForTest(1);
    gLog.init(LOG_FOLDER_GIVEN, L"policy.log", dir.path().c_str(), LOG_CAP_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedFileSecurity security;
        if (c.path != nullptr && c.link)
            security.setAttributes(c.path, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        else if (c.path != nullptr)
            security.set(c.path, usersWrite);
        setFileSecurityPortForTest(&security);
        size_t mark = kh_test::readUtf16File(dir.file(L"policy.log")).size();
        SystemStartPolicy::setAdminPairsFromFile(DeviceFileTrust::judge(file), {{0x06, L"D:\\Vendor\\calc.exe", L""}});
        std::wstring log = kh_test::readUtf16File(dir.file(L"policy.log")).substr(mark);
        SystemCommand command;
        EXPECT_EQ(SystemStartPolicy::configured(0x06, L"D:\\Vendor\\calc.exe", L"", &command), c.refusal == nullptr);
        SystemCommand tool;
        ASSERT_TRUE(SystemStartPolicy::ownTool(L"D:\\svc\\Sightbox.exe", L"/Power on", &tool));
        EXPECT_EQ(SystemStartPolicy::allowedOnLogonScreen(tool), c.refusal == nullptr);
        if (c.refusal != nullptr) {
            size_t at = log.find(L"SystemStartPolicy refused " + file + L": " + c.refusal);
            EXPECT_NE(at, std::wstring::npos) << narrow(log);
            EXPECT_EQ(log.find(L"SystemStartPolicy refused", at + 1), std::wstring::npos) << narrow(log);
        } else {
            EXPECT_TRUE(log.empty()) << narrow(log);
        }
        setFileSecurityPortForTest(nullptr);
    }
    SystemStartPolicy::setAdminPairs({});
}

} // namespace
