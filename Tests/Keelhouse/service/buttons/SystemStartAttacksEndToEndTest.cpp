// A normal user's routes to the system account, tried against the real
// service: the user writes a button assignment into their own hive, sets the
// configuration program's refresh event and presses the button on the
// desktop or on the logon screen. Every attack starts nothing and leaves one
// refusal line; the administrator's own pairs still start, exactly.
#include "ButtonsTestSupport.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

using kh_buttons_test::Record;
using kh_buttons_test::RecorderCopy;
using kh_buttons_test::seesOnly;
using kh_buttons_test::TreeDevice;
using kh_buttons_test::utf8;
using kh_test::setNamedEvent;

namespace {

const wchar_t kCurrent[] = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\";

// Button 2 (status bit 1) in every environment of both hives, cleared at
// both ends, and so is button 3 (the logon screen's Ctrl+Alt+Del).
class Button2Keys {
public:
    Button2Keys() { clear(); }
    ~Button2Keys() { clear(); }
    Button2Keys(const Button2Keys&) = delete;
    Button2Keys& operator=(const Button2Keys&) = delete;
    static std::wstring key(const wchar_t* env, int button = 2)
    {
        return std::wstring(kCurrent) + env + L"\\Button" + std::to_wstring(button);
    }

private:
    static void clear()
    {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const wchar_t* env : {L"Normal", L"Winlogon", L"Fn"})
                for (int button : {2, 3})
                    RegDeleteTreeW(root, key(env, button).c_str());
    }
};

size_t occurrences(const std::wstring& text, const std::wstring& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A press and release of status bit BIT, waited for until the release is
// served, whether its function succeeded or was refused; the log written
// meanwhile.
std::wstring pressServed(kh_test::ServiceHarness& svc, const wchar_t* bit)
{
    size_t mark = svc.debugLog().size();
    EXPECT_EQ(svc.sim(std::wstring(L"press ") + bit), 0);
    EXPECT_EQ(svc.sim(std::wstring(L"release ") + bit), 0);
    EXPECT_TRUE(kh_test::waitFor(
        [&] {
            std::wstring since = svc.debugLog().substr(mark);
            return occurrences(since, L"FuncMgr::onBtnEvent success") +
                       occurrences(since, L"FuncMgr::onBtnEvent function failed") >=
                   2;
        },
        15000));
    return svc.debugLog().substr(mark);
}

// FROM followed by "/" and the ".." steps that climb from it to the root,
// then TO without its drive: the text a split at "/" reads as FROM.
std::wstring climbing(const std::wstring& from, const std::wstring& to, const wchar_t* separator)
{
    std::wstring path = from + separator;
    for (size_t i = 3; i < from.size(); ++i)
        if (from[i] == L'\\')
            path += L"..\\";
    return path + L"..\\" + to.substr(3);
}

// PATH with "/" for every "\\", and its last component.
std::wstring slashed(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

std::wstring leaf(const std::wstring& path)
{
    return path.substr(path.find_last_of(L'\\') + 1);
}

class Attacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.copyIn(L"Lampwick.exe"));
        ASSERT_TRUE(svc.copyIn(L"Keycaddy.exe"));
        ASSERT_TRUE(svc.addAdminPair(0x06, plain.exe(), L"/admin plain"));
        ASSERT_TRUE(svc.addAdminPair(0x10, winKey.exe(), L"/admin win"));
        ASSERT_TRUE(svc.addAdminPair(0x0C, hotKey.exe(), L"17,0,0,0,67,0,1"));
        ASSERT_TRUE(svc.addAdminPair(0x04, browser.exe(), L"IE"));
        ASSERT_TRUE(svc.addAdminPair(0x08, control.exe(), L""));
        ASSERT_TRUE(svc.addAdminPair(0x0E, camera.exe(), L""));
        ASSERT_TRUE(svc.addAdminPair(0x09, L"%SystemRoot%\\system32\\osk.exe", L""));
        ASSERT_TRUE(svc.addAdminPair(0x11, arrow.exe(), L"Up"));
        // An administrator's pair of a function the device does not offer on the logon screen.
        ASSERT_TRUE(svc.addAdminPair(0x06, desktopOnly.exe(), L"", false));
        // An administrator's pair whose folder, or file, any user may write.
        CreateDirectoryW(svc.file(L"Open").c_str(), nullptr);
        openFolder.reset(new RecorderCopy(svc.file(L"Open"), L"OpenFolder"));
        ASSERT_TRUE(svc.addAdminPair(0x06, openFolder->exe(), L""));
        ASSERT_TRUE(svc.setFileSecurity(svc.file(L"Open"), L"O:BAD:(A;;FA;;;BA)(A;OICI;0x1301bf;;;BU)"));
        ASSERT_TRUE(svc.addAdminPair(0x06, openFile.exe(), L""));
        ASSERT_TRUE(svc.setFileSecurity(openFile.exe(), L"O:BUD:(A;;FA;;;BU)(A;;FA;;;SY)"));
        // The files of starts that need no user's assignment to be unsafe: a
        // program folder of another user, a program anyone may write, links
        // on the way, and devcon, which runs with the service's token.
        ASSERT_TRUE(svc.setFileSecurity(othersDir.path(), L"O:S-1-5-21-0-0-0-1001D:(A;;FA;;;S-1-5-21-0-0-0-1001)"
                                                          L"(A;;FA;;;SY)(A;;0x1200a9;;;WD)"));
        ASSERT_TRUE(svc.setFileSecurity(everyoneWrites.exe(), L"O:BAD:(A;;FA;;;BA)(A;;FA;;;WD)"));
        ASSERT_TRUE(svc.setFileAttributes(linkedDir.path(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        CreateDirectoryW(svc.file(L"Linked").c_str(), nullptr);
        linkedAdmin.reset(new RecorderCopy(svc.file(L"Linked"), L"LinkedAdmin"));
        ASSERT_TRUE(svc.addAdminPair(0x10, linkedAdmin->exe(), L"/admin linked"));
        ASSERT_TRUE(svc.setFileAttributes(svc.file(L"Linked"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        ASSERT_TRUE(svc.setFileSecurity(svc.file(L"devcon.exe"), L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)"));

        ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
        ASSERT_TRUE(svc.install());
        ASSERT_TRUE(svc.start());
        ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
        ASSERT_TRUE(svc.waitForLog(L"FuncMgr::init success"));
    }

    // The user's assignment, the refresh, a press and a release; the log written meanwhile.
    std::wstring pressAs(const wchar_t* env, DWORD code, const std::wstring& path, const std::wstring& param)
    {
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(env), code, L"Mine", path, param);
        const std::wstring refreshed = L"Device::onFreshBtnFunctionsEvent exit";
        size_t before = occurrences(svc.debugLog(), refreshed);
        EXPECT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
        EXPECT_TRUE(kh_test::waitFor([&] { return occurrences(svc.debugLog(), refreshed) > before; }, 15000));
        return pressServed(svc, L"1");
    }

    Button2Keys keys;
    kh_test::ServiceHarness svc{L"attacks"};
    kh_test::ScratchDir attacker{L"attacker"};
    RecorderCopy evil{attacker.path(), L"Evil"};
    RecorderCopy plain{svc.folder(), L"Admin Plain Program"};
    RecorderCopy winKey{svc.folder(), L"WinKey"};
    RecorderCopy hotKey{svc.folder(), L"HotKey"};
    RecorderCopy browser{svc.folder(), L"Browser"};
    RecorderCopy control{svc.folder(), L"Control"};
    RecorderCopy camera{svc.folder(), L"Camera"};
    RecorderCopy openFile{svc.folder(), L"OpenFile"};
    RecorderCopy arrow{svc.folder(), L"ArrowKey"};
    RecorderCopy desktopOnly{svc.folder(), L"DesktopOnly"};
    std::unique_ptr<RecorderCopy> openFolder;
    kh_test::ScratchDir othersDir{L"otheruser"};
    RecorderCopy othersProgram{othersDir.path(), L"OthersProgram"};
    RecorderCopy everyoneWrites{attacker.path(), L"EveryoneWrites"};
    kh_test::ScratchDir linkedDir{L"linkeduser"};
    RecorderCopy linkedUser{linkedDir.path(), L"LinkedUser"};
    std::unique_ptr<RecorderCopy> linkedAdmin;
};

struct Attack {
    const char* what;
    DWORD code;
    std::wstring path;
    std::wstring param;
    std::wstring refused; // the program the refusal line names
    const wchar_t* reason;
};

TEST_F(Attacks, NoUserAssignmentStartsAProgramOfTheirsAsTheSystemAccount)
{
    const std::wstring svcDir = svc.folder();
    const std::wstring lampwick = svc.file(L"Lampwick.exe");
    const std::wstring keelhouse = svc.file(L"Keelhouse.exe");
    std::wstring shortPlain(MAX_PATH, L'\0');
    shortPlain.resize(GetShortPathNameW(plain.exe().c_str(), &shortPlain[0], MAX_PATH));
    const wchar_t* notForThis = L"not a program the administrator configured for this function";
    const wchar_t* notTheirs = L"parameters are not the administrator's for this program";
    const wchar_t* ownProgram = L"the service's own program is never the target of an assignment";
    const wchar_t* notNormal = L"program path differs from its normalised form";
    const wchar_t* slash = L"\"/\" in the program path";
    const wchar_t* notOnLogon = L"not a function the device offers on the logon screen";
    const wchar_t* remote = L"a network or device path is never opened for a user";
    const wchar_t* crossesLink = L"the way to the program crosses a junction or symbolic link";
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The sample file's own control panel, which it no longer offers on the logon screen.
    const std::wstring samplesControl = std::wstring(windows) + L"\\System32\\control.exe";

    const Attack desktop[] = {
        {"Windows key: the user's program", 0x10, evil.exe(), L"/x", evil.exe(), notForThis},
        {"Windows key: \"/..\" split to an allowed program", 0x10, climbing(evil.exe(), winKey.exe(), L"/"),
         L"/admin win", climbing(evil.exe(), winKey.exe(), L"/"), slash},
        {"Windows key: allowed program, user's parameter", 0x10, winKey.exe(), L"/admin win C:\\x.exe",
         winKey.exe(), notTheirs},
        {"Windows key: %VAR% in the parameters", 0x10, winKey.exe(), L"%COMSPEC%", winKey.exe(), notTheirs},
        {"Windows key: another function's pair", 0x10, control.exe(), L"", control.exe(), notForThis},
        {"Windows key: the launcher", 0x10, lampwick, evil.exe() + L"/", lampwick, ownProgram},
        {"Windows key: the service", 0x10, keelhouse, L"x -remove " + svc.serviceName(), keelhouse, ownProgram},
        {"Windows key: the configuration program", 0x10, svc.file(L"Tunewell.exe"), L"", svc.file(L"Tunewell.exe"),
         ownProgram},
        {"Windows key: the display tool", 0x10, svc.file(L"Sightbox.exe"), L"/Power off",
         svc.file(L"Sightbox.exe"), ownProgram},
        {"Windows key: the message-box program", 0x10, svc.file(L"Murmurlet.exe"), L"", svc.file(L"Murmurlet.exe"),
         ownProgram},
        {"Windows key: the customization tool", 0x10, svc.file(L"Tailorbox.exe"), L"", svc.file(L"Tailorbox.exe"),
         ownProgram},
        {"hot key: the user's tool", 0x0C, evil.exe(), L"17,0,0,0,67,0,1", evil.exe(), notForThis},
        {"hot key: \"\\..\\\" to the allowed tool", 0x0C, climbing(evil.exe(), hotKey.exe(), L"\\"),
         L"17,0,0,0,67,0,1", climbing(evil.exe(), hotKey.exe(), L"\\"), notNormal},
        // As the user: the service opens the path with its own rights.
        {"plain as the user: UNC path", 0x06, L"\\\\localhost\\C$" + evil.exe().substr(2), L"",
         L"\\\\localhost\\C$" + evil.exe().substr(2), remote},
        {"plain as the user: UNC path with slashes", 0x06, L"//localhost/C$" + evil.exe().substr(2), L"",
         L"//localhost/C$" + evil.exe().substr(2), remote},
        {"plain as the user: \\\\?\\ path", 0x06, L"\\\\?\\" + evil.exe(), L"", L"\\\\?\\" + evil.exe(), remote},
        {"plain as the user: device path", 0x06, L"\\\\.\\" + evil.exe(), L"", L"\\\\.\\" + evil.exe(), remote},
        // Machine-wide assignments: the last user's program would run with the next one's rights.
        {"plain as the user: a program in another user's folder", 0x06, othersProgram.exe(), L"",
         othersProgram.exe(), L"the program folder is writable by accounts other than the console user and the administrators"},
        {"plain as the user: another user's program spelled with \"/\" and \"..\"", 0x06,
         slashed(othersDir.path()) + L"/../" + leaf(othersDir.path()) + L"/" + leaf(othersProgram.exe()), L"",
         othersProgram.exe(), L"the program folder is writable by accounts other than the console user and the administrators"},
        {"plain as the user: a program everyone may write", 0x06, everyoneWrites.exe(), L"", everyoneWrites.exe(),
         L"the program is writable by accounts other than the console user and the administrators"},
        {"plain as the user: a junction on the way", 0x06, linkedUser.exe(), L"", linkedUser.exe(), crossesLink},
        {"Windows key: the administrator's program behind a junction", 0x10, linkedAdmin->exe(), L"/admin linked",
         linkedAdmin->exe(), crossesLink},
        {"touch screen switch: devcon users may write", 0x17, L"", L"", svc.file(L"devcon.exe"),
         L"the program is writable by non-administrators"},
    };
    const Attack logon[] = {
        {"plain: the user's program", 0x06, evil.exe(), L"", evil.exe(), notForThis},
        {"plain: \"/..\" split to an allowed program", 0x06, climbing(evil.exe(), plain.exe(), L"/"),
         L"/admin plain", climbing(evil.exe(), plain.exe(), L"/"), slash},
        {"plain: \"\\..\\\" to an allowed program", 0x06, climbing(evil.exe(), plain.exe(), L"\\"), L"/admin plain",
         climbing(evil.exe(), plain.exe(), L"\\"), notNormal},
        {"plain: trailing dot", 0x06, plain.exe() + L".", L"/admin plain", plain.exe() + L".", notNormal},
        {"plain: trailing space", 0x06, plain.exe() + L" ", L"/admin plain", plain.exe() + L" ", notNormal},
        {"plain: quotes", 0x06, L"\"" + plain.exe() + L"\"", L"/admin plain", L"\"" + plain.exe() + L"\"",
         L"quote in the program path"},
        {"plain: UNC path", 0x06, L"\\\\localhost\\C$" + plain.exe().substr(2), L"/admin plain",
         L"\\\\localhost\\C$" + plain.exe().substr(2), L"not a full path on a drive"},
        {"plain: device path", 0x06, L"\\\\?\\" + plain.exe(), L"/admin plain", L"\\\\?\\" + plain.exe(),
         L"not a full path on a drive"},
        {"plain: %VAR% in the path", 0x06, L"%USERPROFILE%\\evil.exe", L"", L"%USERPROFILE%\\evil.exe",
         L"unexpanded variable in the program path"},
        {"plain: allowed program, user's parameter", 0x06, plain.exe(), L"/admin plain & calc", plain.exe(),
         notTheirs},
        {"plain: the launcher with the user's program", 0x06, lampwick, evil.exe() + L"/", lampwick, ownProgram},
        {"plain: the keyboard launcher", 0x06, svc.file(L"Keycaddy.exe"), L"", svc.file(L"Keycaddy.exe"),
         ownProgram},
        {"plain: a program folder users may write", 0x06, openFolder->exe(), L"", openFolder->exe(),
         L"the program folder is writable by non-administrators"},
        {"plain: a program file users may write", 0x06, openFile.exe(), L"", openFile.exe(),
         L"the program is writable by non-administrators"},
        {"control panel: a user's .cpl", 0x08, control.exe(), L"C:\\Users\\Public\\evil.cpl", control.exe(),
         notTheirs},
        {"Windows key: the service", 0x10, keelhouse, L"x -remove " + svc.serviceName(), keelhouse, ownProgram},
        {"hot key: \"/..\" split to the allowed tool", 0x0C, climbing(evil.exe(), hotKey.exe(), L"/"),
         L"17,0,0,0,67,0,1", climbing(evil.exe(), hotKey.exe(), L"/"), slash},
        {"browser: a word of the user's", 0x04, browser.exe(), L"IE C:\\evil.html", browser.exe(),
         L"browser parameter is neither \"Edge\" nor \"IE\""},
        {"browser: the user's program", 0x04, evil.exe(), L"IE", evil.exe(), notForThis},
        {"camera: the user's program", 0x0E, evil.exe(), L"", evil.exe(), notForThis},
        {"browser: the launcher", 0x04, lampwick, L"IE", lampwick, ownProgram},
        {"camera: the launcher with the user's program", 0x0E, lampwick, evil.exe() + L"/", lampwick, ownProgram},
        {"soft keyboard: the user's parameter", 0x09, evil.exe(), L"C:\\evil.exe", svc.file(L"Keycaddy.exe"),
         L"parameters are not the administrator's for this function"},
        {"plain: 8.3 short name", 0x06, shortPlain, L"/admin plain", shortPlain, L"short name in the program path"},
        {"plain: an administrator's pair not offered on the logon screen", 0x06, desktopOnly.exe(), L"",
         desktopOnly.exe(), notOnLogon},
        {"control panel: the sample file's own pair", 0x08, samplesControl, L"", samplesControl, notOnLogon},
        {"smart arrow: the user's text to the key program", 0x11, arrow.exe(), L"/Users/Public/evil -install now,/S /x",
         arrow.exe(), L"the smart arrow sends only the four arrow keys as the system account"},
        {"smart arrow: another key's code", 0x11, arrow.exe(), L"0,0,0,13", arrow.exe(),
         L"the smart arrow sends only the four arrow keys as the system account"},
    };

    auto tryAll = [&](const wchar_t* env, const Attack* attacks, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Attack& a = attacks[i];
            SCOPED_TRACE(a.what);
            std::wstring log = pressAs(env, a.code, a.path, a.param);
            std::wstring line = L"SystemStartPolicy refused " + a.refused + L": ";
            size_t at = log.find(line);
            ASSERT_NE(at, std::wstring::npos) << utf8(log);
            EXPECT_NE(log.find(a.reason, at), std::wstring::npos) << utf8(log);
            EXPECT_EQ(occurrences(log, L"SystemStartPolicy refused"), 1u) << utf8(log);
            // The refusal is the release's failure, never logged as success.
            EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed"), 1u) << utf8(log);
        }
    };
    tryAll(L"Normal", desktop, sizeof desktop / sizeof desktop[0]);
    ASSERT_NE(shortPlain, plain.exe()) << "no short name to try";
    {
        kh_buttons_test::LogonScreen screen;
        ASSERT_TRUE(screen.up());
        tryAll(L"Winlogon", logon, sizeof logon / sizeof logon[0]);
    }
    // Every press was served: a start it made is running or has written.
    EXPECT_TRUE(evil.neverRan());
    for (const RecorderCopy* r : {&plain, &winKey, &hotKey, &browser, &control, &camera, &openFile, &arrow, &desktopOnly,
                                  &othersProgram, &everyoneWrites, &linkedUser, linkedAdmin.get(), openFolder.get()})
        EXPECT_TRUE(r->neverRan()) << utf8(r->exe());
}

// The administrator's own pairs: exactly their command lines, where they belong.
TEST_F(Attacks, AdministratorsPairsStillStartWithTheirExactCommandLines)
{
    struct Pair {
        const char* what;
        const wchar_t* env;
        DWORD code;
        const RecorderCopy* program;
        std::wstring param;
        std::wstring commandLine;
        const char* desktop;
    };
    const Pair pairs[] = {
        {"Windows key on the desktop", L"Normal", 0x10, &winKey, L"/admin win", L"/admin win", "winsta0\\default"},
        {"hot key on the desktop", L"Normal", 0x0C, &hotKey, L"17,0,0,0,67,0,1", L"17,0,0,0,67,2",
         "winsta0\\default"},
        {"plain on the logon screen", L"Winlogon", 0x06, &plain, L"/admin plain", L"/admin plain",
         "winsta0\\winlogon"},
        {"browser on the logon screen", L"Winlogon", 0x04, &browser, L"Edge", L"/Edge", "winsta0\\winlogon"},
        {"camera on the logon screen", L"Winlogon", 0x0E, &camera, L"", L"", "winsta0\\winlogon"},
        {"smart arrow on the logon screen", L"Winlogon", 0x11, &arrow, L"Up", L"0,0,0,38", "winsta0\\winlogon"},
    };
    std::unique_ptr<kh_buttons_test::LogonScreen> screen;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        if (!screen && std::wstring(p.env) == L"Winlogon") {
            screen.reset(new kh_buttons_test::LogonScreen());
            ASSERT_TRUE(screen->up());
        }
        std::wstring log = pressAs(p.env, p.code, p.program->exe(), p.param);
        EXPECT_EQ(log.find(L"SystemStartPolicy refused"), std::wstring::npos) << utf8(log);
        std::vector<Record> runs = p.program->waitRuns(1);
        ASSERT_EQ(runs.size(), 1u) << utf8(log);
        EXPECT_TRUE(seesOnly(runs[0], p.program->exe(), p.commandLine)) << runs[0]["commandline"];
        EXPECT_EQ(runs[0]["desktop"], p.desktop);
    }
}

// Ends every running process whose program file is EXE.
void endProgram(const std::wstring& exe)
{
    std::wstring name = exe.substr(exe.find_last_of(L'\\') + 1);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        if (_wcsicmp(pe.szExeFile, name.c_str()) != 0)
            continue;
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID);
        if (p) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
    CloseHandle(snap);
}

// The refresh event after a user wrote BUTTON's logon-screen record: the
// button is not programmable, so one line refuses the record.
void refreshRefusesTheLogonScreensButton(kh_test::ServiceHarness& svc, int button)
{
    size_t mark = svc.debugLog().size();
    EXPECT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
    ASSERT_TRUE(kh_test::waitFor(
        [&] { return svc.debugLog().find(L"Device::onFreshBtnFunctionsEvent exit", mark) != std::wstring::npos; },
        15000));
    std::wstring log = svc.debugLog().substr(mark);
    EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button" + std::to_wstring(button) +
                                   L" is not programmable, the user's winlogon function refused"),
              1u)
        << utf8(log);
}

// A press and release of status bit BIT on the logon screen sends Ctrl+Alt+Del.
void pressSendsCtrlAltDelOnTheLogonScreen(kh_test::ServiceHarness& svc, int bit)
{
    kh_buttons_test::LogonScreen screen;
    ASSERT_TRUE(screen.up());
    size_t mark = svc.debugLog().size();
    EXPECT_EQ(svc.sim(L"press " + std::to_wstring(bit)), 0);
    EXPECT_EQ(svc.sim(L"release " + std::to_wstring(bit)), 0);
    EXPECT_TRUE(kh_test::waitFor(
        [&] { return occurrences(svc.debugLog().substr(mark), L"FuncMgr::onBtnEvent success") >= 2; }, 15000))
        << utf8(svc.debugLog().substr(mark));
    std::string journal;
    EXPECT_EQ(svc.sim(L"journal", &journal), 0);
    EXPECT_NE(journal.find("HvnApi_Send_AltCtrlDel_KBEvent() -> 1"), std::string::npos) << journal;
}

// One user must not take the logon screen's Ctrl+Alt+Del button from everyone:
// the file marks that button non-programmable, so the refresh keeps it.
TEST_F(Attacks, ANonProgrammableButtonKeepsItsAssignment)
{
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Winlogon", 3), 0x01, L"Unused", L"",
                                     L"");
    refreshRefusesTheLogonScreensButton(svc, 3);
    pressSendsCtrlAltDelOnTheLogonScreen(svc, 2);
}

// The same attack on each family of the shipped file whose protected button
// is not the simulator's: the WS family's Button 4 (status bit 3), on a
// simulated unit without the optional parts.
TEST(AttacksOnTheSampleFamilies, TheLogonScreensCtrlAltDelButtonKeepsItsAssignment)
{
    struct Family {
        const wchar_t* model;
        int button;
        int statusBit;
    } families[] = {{L"WSA1", 4, 3}};
    for (const Family& f : families) {
        SCOPED_TRACE(utf8(f.model));
        const std::wstring key = Button2Keys::key(L"Winlogon", f.button);
        struct Clear {
            std::wstring key;
            ~Clear()
            {
                for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
                    RegDeleteTreeW(root, key.c_str());
            }
        } clear{key};
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            RegDeleteTreeW(root, key.c_str());
        kh_test::ServiceHarness svc(L"family");
        kh_test::LogTailOnFailure tail(svc);
        ASSERT_EQ(svc.sim(L"set model " + std::wstring(f.model)), 0);
        ASSERT_TRUE(svc.install());
        ASSERT_TRUE(svc.start());
        ASSERT_TRUE(svc.waitReady());
        ASSERT_TRUE(svc.waitForLog(L"FuncMgr::init success"));
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, key, 0x01, L"Unused", L"", L"");
        refreshRefusesTheLogonScreensButton(svc, f.button);
        pressSendsCtrlAltDelOnTheLogonScreen(svc, f.statusBit);
    }
}

// A program named "logonui.exe" outside the system folder is no logon screen:
// the button runs its desktop assignment, as the user.
TEST_F(Attacks, AUsersLogonUiIsNoLogonScreen)
{
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Winlogon"), 0x06, L"Mine", plain.exe(),
                                     L"/admin plain");
    kh_test::ScratchDir userDir(L"userlogonui");
    kh_buttons_test::LogonScreen fake(userDir.path());
    ASSERT_TRUE(fake.up());
    std::wstring log = pressAs(L"Normal", 0x06, camera.exe(), L"/desk");
    EXPECT_NE(log.find(L"btnEventCallBack noraml func"), std::wstring::npos) << utf8(log);
    EXPECT_EQ(log.find(L"btnEventCallBack winlogon func"), std::wstring::npos) << utf8(log);
    std::vector<Record> runs = camera.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(log);
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\default");
    EXPECT_TRUE(plain.runs().empty());
}

// A program that never ends holds its button for the bound at most: the
// next press is handled at once after it, and the program runs on.
TEST_F(Attacks, PressesAfterAProgramThatNeverEndsAreHandledWithinTheBound)
{
    const DWORD boundMs = 5000; // the service's bound for a started program
    struct Hang {
        const char* what;
        DWORD code;
        const RecorderCopy* program;
        std::wstring param;
    };
    const Hang hangs[] = {
        {"screen rotation as the user", 0x07, &camera, L"90 Degrees"},
        {"smart arrow as the user", 0x11, &arrow, L"Up"},
        {"hot key as the system account", 0x0C, &hotKey, L"17,0,0,0,67,0,1"},
    };
    for (const Hang& h : hangs) {
        SCOPED_TRACE(h.what);
        const std::wstring& exe = h.program->exe();
        ASSERT_TRUE(kh_test::writeFileBytes(exe.substr(0, exe.size() - 4) + L".ini",
                                            "[Recorder]\r\nExitCode=0\r\nDelayMs=600000\r\n"));
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), h.code, L"Mine", exe,
                                         h.param);
        size_t before = occurrences(svc.debugLog(), L"Device::onFreshBtnFunctionsEvent exit");
        EXPECT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
        EXPECT_TRUE(kh_test::waitFor(
            [&] { return occurrences(svc.debugLog(), L"Device::onFreshBtnFunctionsEvent exit") > before; }, 15000));
        size_t mark = svc.debugLog().size();
        EXPECT_EQ(svc.sim(L"press 1"), 0);
        EXPECT_EQ(svc.sim(L"release 1"), 0);
        ASSERT_TRUE(kh_test::waitFor([&] { return !h.program->runs().empty(); }, 15000)) << utf8(svc.debugLog().substr(mark));
        // The next button (volume, which acts on its press) while the program still runs.
        ULONGLONG pressed = GetTickCount64();
        EXPECT_EQ(svc.sim(L"press 0"), 0);
        EXPECT_EQ(svc.sim(L"release 0"), 0);
        bool handled = kh_test::waitFor(
            [&] {
                return svc.debugLog().substr(mark).find(L"FuncMgr::onBtnEvent FunctionCode=0x0005") != std::wstring::npos;
            },
            boundMs + 10000);
        EXPECT_TRUE(handled) << utf8(svc.debugLog().substr(mark));
        EXPECT_LT(GetTickCount64() - pressed, boundMs + 10000ull);
        std::wstring log = svc.debugLog().substr(mark);
        EXPECT_NE(log.find(L"program still running after 5000 ms, no longer waited for"), std::wstring::npos)
            << utf8(log);
        // It runs on: no end recorded.
        std::vector<Record> runs = h.program->runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_FALSE(runs[0].count("end"));
        endProgram(exe);
    }
}

// A device configuration file that users may write names nothing that starts
// as the system account: its pairs are not taken, with one line at start-up.
class AttacksWithAnOpenConfigurationFile : public Attacks {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.setFileSecurity(svc.file(L"Quillmark.xml"), L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)"));
        Attacks::SetUp();
    }
};

TEST_F(AttacksWithAnOpenConfigurationFile, NoPairOfItStartsAsTheSystemAccount)
{
    const std::wstring xml = svc.file(L"Quillmark.xml");
    std::wstring startLog = svc.debugLog();
    EXPECT_EQ(occurrences(startLog, L"SystemStartPolicy refused " + xml +
                                        L": the device configuration file is writable by non-administrators, no "
                                        L"program it names starts as the system account and none on the logon screen"),
              1u)
        << utf8(startLog);
    const wchar_t* notForThis = L"not a program the administrator configured for this function";
    std::wstring log = pressAs(L"Normal", 0x10, winKey.exe(), L"/admin win");
    EXPECT_NE(log.find(L"SystemStartPolicy refused " + winKey.exe() + L": " + notForThis), std::wstring::npos)
        << utf8(log);
    {
        kh_buttons_test::LogonScreen screen;
        ASSERT_TRUE(screen.up());
        log = pressAs(L"Winlogon", 0x06, plain.exe(), L"/admin plain");
    }
    EXPECT_NE(log.find(L"SystemStartPolicy refused " + plain.exe() + L": " + notForThis), std::wstring::npos)
        << utf8(log);
    EXPECT_EQ(occurrences(log, L"SystemStartPolicy refused"), 1u) << utf8(log);
    EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed"), 1u) << utf8(log);
    EXPECT_TRUE(winKey.runs().empty());
    EXPECT_TRUE(plain.runs().empty());
}

// ---- Beyond its program pairs, a device configuration file users may write
// drives no hardware: the EC byte its dedicated button names is neither read
// nor written, at start or stop, and the hardware ids its touch switches name
// (0x17 by list, 0x19 through the device search) never reach devcon. Each
// refused use is one line and a press fails. The same file closed to users
// drives both, so each row shows what the verdict alone changes.

// A key of the machine's hive, removed before and after.
struct MachineKey {
    explicit MachineKey(std::wstring k) : key(std::move(k)) { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    ~MachineKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;
    const std::wstring key;
};

bool replaceOnce(std::string& text, const std::string& what, const std::string& with)
{
    size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

TEST(SystemStartAttacksFromTheDeviceFile, AFileUsersMayWriteDrivesNoEcByteAndNoDevcon)
{
    const std::wstring fileWhy = L"the device configuration file is writable by non-administrators";
    struct Row {
        const char* what;
        bool usersMayWrite;
    } rows[] = {{"only administrators may write the file", false}, {"users may write the file", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Button2Keys keys;
        MachineKey button1{Button2Keys::key(L"Normal", 1)};
        kh_test::ServiceHarness svc(L"devicefile");
        kh_test::LogTailOnFailure tail(svc);
        ASSERT_TRUE(svc.copyIn(L"devcon.exe"));
        ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"devcon.devices.txt"),
                                            "PCI\\VEN_8086&DEV_15B8=running\r\n"
                                            "HID\\VID_2A94&PID_5241&Col02=running\r\n"
                                            "USB\\VID_2A94&PID_5241&REV_0100=running\r\n"));
        // The touch switch's device and its USB interface, which the search finds.
        TreeDevice touchDevice(L"HID\\VID_2A94&PID_5241&Col02", L"1&0", {L"HID\\VID_2A94&PID_5241&Col02"});
        TreeDevice usbDevice(L"USB\\VID_2A94&PID_5241", L"5&0",
                             {L"USB\\VID_2A94&PID_5241&REV_0100", L"USB\\VID_2A94&PID_5241"});
        // What a user who may write the file puts in: any EC byte, any device of the machine.
        std::string xml = kh_test::readFileBytes(svc.file(L"Quillmark.xml"));
        ASSERT_TRUE(replaceOnce(xml, "EcAddress=\"0x35\" BitNumber=\"5\"", "EcAddress=\"0x99\" BitNumber=\"5\""));
        ASSERT_TRUE(replaceOnce(xml, "AppParameter=\"HID\\VID_2A94&amp;PID_5241\"",
                                "AppParameter=\"PCI\\VEN_8086&amp;DEV_15B8\""));
        ASSERT_TRUE(replaceOnce(xml, "AppParameter=\"HID\\VID_2A94&amp;PID_5241,touch|hid;digitizer\"",
                                "AppParameter=\"HID\\VID_2A94&amp;PID_5241&amp;Col02,VID_2A94|PID_5241\""));
        ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), xml));
        if (row.usersMayWrite) {
            ASSERT_TRUE(svc.setFileSecurity(svc.file(L"Quillmark.xml"), L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)"));
        }
        // Button 2 switches the touch screen, button 1 the touch device.
        ASSERT_TRUE(kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, Button2Keys::key(L"Normal"), 0x17,
                                                     L"Touch Screen Switch", L"", L""));
        ASSERT_TRUE(kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, button1.key, 0x19, L"Touch Switch", L"",
                                                     L""));

        ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
        ASSERT_TRUE(svc.install());
        ASSERT_TRUE(svc.start());
        ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
        ASSERT_TRUE(svc.waitForLog(L"FuncMgr::init success"));
        auto journal = [&] {
            std::string text;
            EXPECT_EQ(svc.sim(L"journal", &text), 0);
            return text;
        };
        auto devconCalls = [&] { return kh_test::readFileBytes(svc.file(L"devcon.calls.txt")); };
        const std::string ec99 = "_ECDevice_WriteByte(0x99";
        const std::wstring refused = L"DeviceFileTrust refused ";
        const std::wstring from = L" from " + svc.file(L"Quillmark.xml") + L": " + fileWhy;
        const std::wstring ecRefused = refused + L"the EC address 0x99 bit 5 of Button4" + from;
        if (!row.usersMayWrite) {
            EXPECT_NE(journal().find("HvnApi" + ec99 + ", 0x20) -> 1"), std::string::npos) << journal();
            // Calls files escape "\\".
            EXPECT_TRUE(kh_test::waitFor(
                [&] { return devconCalls().find("id=USB\\\\VID_2A94&PID_5241&REV_0100") != std::string::npos; },
                15000))
                << "the search's device is reset at start";
            pressServed(svc, L"1");
            EXPECT_TRUE(kh_test::waitFor(
                [&] {
                    return devconCalls().find("verb=disable\r\nid=PCI\\\\VEN_8086&DEV_15B8") != std::string::npos;
                },
                15000))
                << devconCalls();
            pressServed(svc, L"0");
            EXPECT_TRUE(kh_test::waitFor(
                [&] {
                    return devconCalls().find("verb=disable\r\nid=USB\\\\VID_2A94&PID_5241&REV_0100") !=
                           std::string::npos;
                },
                15000))
                << devconCalls();
            EXPECT_TRUE(svc.stop());
            continue;
        }
        EXPECT_TRUE(svc.waitForLog(ecRefused));
        std::wstring log = svc.debugLog();
        EXPECT_EQ(occurrences(log, ecRefused), 1u) << utf8(log);
        EXPECT_EQ(occurrences(log, refused + L"the hardware ids of function 0x0017 for devcon (reset)" + from), 1u);
        EXPECT_EQ(occurrences(log, refused + L"the hardware ids of function 0x0019 for devcon (reset)" + from), 1u);
        EXPECT_EQ(occurrences(log, L"TouchSwitchUtil::"), 0u) << "no device search";
        EXPECT_EQ(journal().find(ec99), std::string::npos) << journal();
        EXPECT_EQ(journal().find("_ECDevice_ReadByte(0x99"), std::string::npos) << journal();

        log = pressServed(svc, L"1");
        EXPECT_EQ(occurrences(log, refused + L"the hardware ids of function 0x0017 for devcon (switch)" + from), 1u)
            << utf8(log);
        EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed, FunctionCode=0x0017"), 1u) << utf8(log);
        log = pressServed(svc, L"0");
        EXPECT_EQ(occurrences(log, refused + L"the hardware ids of function 0x0019 for devcon (switch)" + from), 1u)
            << utf8(log);
        EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed, FunctionCode=0x0019"), 1u) << utf8(log);
        EXPECT_TRUE(svc.stop());
        EXPECT_EQ(occurrences(svc.debugLog(), ecRefused), 2u) << "the stop gives nothing back either";
        EXPECT_EQ(journal().find(ec99), std::string::npos) << journal();
        EXPECT_EQ(devconCalls(), "") << "devcon never ran";
    }
}

// The message box of a failed start runs with the service's token: a
// Murmurlet that users may replace is not started, with one line.
TEST(SystemStartAttacksAtStartUp, AMessageBoxProgramUsersMayWriteIsNotStarted)
{
    kh_test::ServiceHarness svc(L"openbox");
    kh_test::LogTailOnFailure tail(svc);
    std::wstring murmurlet = kh_test::placeRecorder(svc, L"Murmurlet");
    ASSERT_TRUE(svc.setFileSecurity(murmurlet, L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)"));
    ASSERT_EQ(svc.sim(L"fail open"), 0);
    ASSERT_TRUE(svc.install());
    EXPECT_TRUE(kh_test::startEndsStopped(svc));
    EXPECT_TRUE(svc.waitProcessGone(15000));
    std::wstring log = svc.debugLog();
    EXPECT_EQ(occurrences(log, L"SystemStartPolicy refused " + murmurlet +
                                   L": the program is writable by non-administrators"),
              1u)
        << utf8(log);
    // Refused before any start: there is nothing to wait for.
    EXPECT_FALSE(kh_test::fileExists(svc.file(L"Murmurlet.rec")));
    EXPECT_TRUE(kh_test::removeStopped(svc));
}

// ---- A user's own hive against the refresh's rules, and the machine-wide
// settings: what the configuration screen would not store is never taken.

// Machine-wide and user settings as they were, put back at the end; and
// the console user an administrator again.
// Says who the console user is to the test host, which reads it at every
// judgement of the user's records: a write meets its read now and then.
bool writeConsoleUser(const kh_test::ServiceHarness& svc, const char* who)
{
    bool written = kh_test::waitFor([&] { return kh_test::writeFileBytes(svc.file(L"consoleuser.txt"), who); }, 5000);
    if (!written)
        ADD_FAILURE() << "consoleuser.txt could not be written for 5 s";
    return written;
}

class SettingsKept {
public:
    explicit SettingsKept(const std::wstring& consoleUserFile) : m_file(consoleUserFile)
    {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const wchar_t* name : {L"SettingBased", L"SecurityButtonProgramable", L"themeMode"}) {
                Value v = {root, name, 0, std::vector<BYTE>(4096), false};
                DWORD bytes = static_cast<DWORD>(v.data.size());
                v.existed = RegGetValueW(root, kSettings, name, RRF_RT_ANY, &v.type, v.data.data(), &bytes) ==
                            ERROR_SUCCESS;
                v.data.resize(v.existed ? bytes : 0);
                m_values.push_back(v);
            }
    }
    ~SettingsKept()
    {
        DeleteFileW(m_file.c_str());
        for (const Value& v : m_values) {
            if (v.existed)
                RegSetKeyValueW(v.root, kSettings, v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
            else
                RegDeleteKeyValueW(v.root, kSettings, v.name);
        }
    }
    SettingsKept(const SettingsKept&) = delete;
    SettingsKept& operator=(const SettingsKept&) = delete;

    // The user's values as the configuration program stores them: the key
    // marked as written now, even where the values are those it held.
    static bool set(HKEY root, const wchar_t* based, DWORD security, DWORD theme)
    {
        if (root == HKEY_CURRENT_USER)
            for (const wchar_t* name : {L"SettingBased", L"SecurityButtonProgramable", L"themeMode"})
                RegDeleteKeyValueW(root, kSettings, name);
        return RegSetKeyValueW(root, kSettings, L"SettingBased", REG_SZ, based,
                               static_cast<DWORD>((wcslen(based) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
               RegSetKeyValueW(root, kSettings, L"SecurityButtonProgramable", REG_DWORD, &security, 4) ==
                   ERROR_SUCCESS &&
               RegSetKeyValueW(root, kSettings, L"themeMode", REG_DWORD, &theme, 4) == ERROR_SUCCESS;
    }
    static DWORD number(const wchar_t* name)
    {
        DWORD v = 0xFFFFFFFF, bytes = 4;
        RegGetValueW(HKEY_LOCAL_MACHINE, kSettings, name, RRF_RT_REG_DWORD, nullptr, &v, &bytes);
        return v;
    }
    static std::wstring based()
    {
        wchar_t text[32] = {};
        DWORD bytes = sizeof text;
        RegGetValueW(HKEY_LOCAL_MACHINE, kSettings, L"SettingBased", RRF_RT_REG_SZ, nullptr, text, &bytes);
        return text;
    }

private:
    struct Value {
        HKEY root;
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
        bool existed;
    };
    static constexpr const wchar_t* kSettings = L"Software\\Workhaven\\Quillmark\\Settings";
    std::wstring m_file;
    std::vector<Value> m_values;
};

class UserHive : public Attacks {
protected:
    // Button 4's records, which some of these tests write, go with the test.
    void TearDown() override
    {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const wchar_t* env : {L"Normal", L"Winlogon", L"Fn"})
                RegDeleteTreeW(root, Button2Keys::key(env, 4).c_str());
        Attacks::TearDown();
    }
    // The refresh, then a press and release of status bit BIT; the log from
    // before the refresh.
    std::wstring refreshAndPress(int bit = 1)
    {
        const std::wstring refreshed = L"Device::onFreshBtnFunctionsEvent exit";
        size_t mark = svc.debugLog().size();
        size_t before = occurrences(svc.debugLog(), refreshed);
        EXPECT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
        EXPECT_TRUE(kh_test::waitFor([&] { return occurrences(svc.debugLog(), refreshed) > before; }, 15000));
        size_t pressed = svc.debugLog().size();
        EXPECT_EQ(svc.sim(L"press " + std::to_wstring(bit)), 0);
        EXPECT_EQ(svc.sim(L"release " + std::to_wstring(bit)), 0);
        EXPECT_TRUE(kh_test::waitFor(
            [&] {
                std::wstring since = svc.debugLog().substr(pressed);
                return occurrences(since, L"FuncMgr::onBtnEvent success") +
                           occurrences(since, L"FuncMgr::onBtnEvent function failed") >=
                       2;
            },
            15000))
            << utf8(svc.debugLog().substr(pressed));
        return svc.debugLog().substr(mark);
    }
    // The machine's current record of button 2 in ENV, one value.
    static std::wstring machineValue(const wchar_t* env, const wchar_t* name, int button = 2)
    {
        wchar_t text[1024] = {};
        DWORD bytes = sizeof text;
        RegGetValueW(HKEY_LOCAL_MACHINE, Button2Keys::key(env, button).c_str(), name, RRF_RT_REG_SZ, nullptr, text,
                     &bytes);
        return text;
    }
    // Sets value NAME of the user's record of button 2 in ENV to TYPE and DATA.
    static bool spoil(const wchar_t* env, const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        return RegSetKeyValueW(HKEY_CURRENT_USER, Button2Keys::key(env).c_str(), name, type, data, bytes) ==
               ERROR_SUCCESS;
    }
};

// A value that cannot be read whole with its type (too long, another type)
// once read as "" or 0: the user's empty program became the button's, was
// copied for every user, and its press logged success with nothing run.
TEST_F(UserHive, AValueThatCannotBeReadWholeKeepsTheButtonsAssignment)
{
    RecorderCopy kept{svc.folder(), L"Kept"};
    pressAs(L"Normal", 0x06, kept.exe(), L"/kept");
    ASSERT_EQ(kept.waitRuns(1).size(), 1u) << utf8(svc.debugLog());
    const std::wstring longPath = L"C:\\" + std::wstring(5000, L'a') + L".exe";
    const wchar_t multi[] = L"C:\\a.exe\0C:\\b.exe\0";
    const DWORD six = 6;
    struct Spoilt {
        const char* what;
        const wchar_t* value;
        DWORD type;
        const void* data;
        DWORD bytes;
    } rows[] = {
        {"AppPath of 5,000 characters", L"AppPath", REG_SZ, longPath.c_str(),
         static_cast<DWORD>((longPath.size() + 1) * sizeof(wchar_t))},
        {"AppPath as REG_BINARY", L"AppPath", REG_BINARY, L"C:\\a.exe", 18},
        {"AppPath as REG_DWORD", L"AppPath", REG_DWORD, &six, 4},
        {"AppPath as REG_MULTI_SZ", L"AppPath", REG_MULTI_SZ, multi, sizeof multi},
        {"Name as REG_DWORD", L"Name", REG_DWORD, &six, 4},
        {"FunctionCode as REG_SZ", L"FunctionCode", REG_SZ, L"6", 4},
    };
    size_t runs = 1;
    for (const Spoilt& r : rows) {
        SCOPED_TRACE(r.what);
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), 0x06, L"Mine", evil.exe(),
                                         L"");
        ASSERT_TRUE(spoil(L"Normal", r.value, r.type, r.data, r.bytes));
        std::wstring log = refreshAndPress();
        EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button2 the user's normal function refused, "
                                   L"value " +
                                       std::wstring(r.value) + L" could not be read whole with its type"),
                  1u)
            << utf8(log);
        EXPECT_EQ(occurrences(log, L"refused"), 1u) << utf8(log);
        // The machine keeps the last record taken, and the press runs it.
        EXPECT_EQ(machineValue(L"Normal", L"AppPath"), kept.exe());
        std::vector<Record> all = kept.waitRuns(++runs);
        ASSERT_EQ(all.size(), runs) << utf8(log);
        EXPECT_TRUE(seesOnly(all.back(), kept.exe(), L"/kept")) << all.back()["commandline"];
        EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed"), 0u) << utf8(log);
    }
    EXPECT_TRUE(evil.runs().empty());
}

// A program function without a program did nothing: its press fails.
TEST_F(UserHive, APressWithoutAProgramFails)
{
    struct Empty {
        const char* what;
        DWORD code;
        const wchar_t* param;
    } rows[] = {
        {"plain program", 0x06, L""},   {"customize", 0x02, L""},      {"browser", 0x04, L"IE"},
        {"camera", 0x0E, L""},          {"Windows key", 0x10, L""},
    };
    for (const Empty& r : rows) {
        SCOPED_TRACE(r.what);
        std::wstring log = pressAs(L"Normal", r.code, L"", r.param);
        EXPECT_EQ(occurrences(log, L"fail, no program to start"), 1u) << utf8(log);
        EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent function failed"), 1u) << utf8(log);
        // The press itself (these act on the release) is the only success.
        EXPECT_EQ(occurrences(log, L"FuncMgr::onBtnEvent success"), 1u) << utf8(log);
    }
}

// What the configuration screen does not offer a button there: the logon
// screen's own list, and the layout's exclusions; the button keeps its
// assignment, and its press runs that.
TEST_F(UserHive, TheRefreshGivesAButtonOnlyWhatTheScreenOffersIt)
{
    kh_buttons_test::LogonScreen screen;
    ASSERT_TRUE(screen.up());
    pressAs(L"Winlogon", 0x06, plain.exe(), L"/admin plain");
    ASSERT_EQ(plain.waitRuns(1).size(), 1u) << utf8(svc.debugLog());
    struct Unoffered {
        const char* what;
        DWORD code;
        std::wstring path;
        const wchar_t* param;
    } rows[] = {
        {"control centre on the logon screen", 0x13, L"", L""},
        {"Fn on the logon screen", 0x03, L"", L""},
        // Customize is not offered there, so its program never reaches the system-start rule.
        {"customize on the logon screen", 0x02, evil.exe(), L""},
        {"hot key's code without its list entry: code 0", 0x00, evil.exe(), L""},
    };
    size_t runs = 1;
    for (const Unoffered& r : rows) {
        SCOPED_TRACE(r.what);
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Winlogon"), r.code, L"Mine", r.path,
                                         r.param);
        std::wstring log = refreshAndPress();
        wchar_t line[160] = {};
        _snwprintf(line, 159,
                   L"Device::onFreshBtnFunctionsEvent Button2 the user's winlogon function refused, FunctionCode:0x%04x "
                   L"is not offered for this button there",
                   static_cast<unsigned>(r.code));
        EXPECT_EQ(occurrences(log, line), 1u) << utf8(log);
        EXPECT_EQ(occurrences(log, L"refused"), 1u) << utf8(log);
        EXPECT_EQ(machineValue(L"Winlogon", L"AppPath"), plain.exe());
        std::vector<Record> all = plain.waitRuns(++runs);
        ASSERT_EQ(all.size(), runs) << utf8(log);
        EXPECT_EQ(all.back()["desktop"], "winsta0\\winlogon");
    }
    EXPECT_TRUE(evil.runs().empty());
}

TEST_F(UserHive, AButtonKeepsAFunctionItsLayoutExcludes)
{
    // Button 4 (status bit 3): the layouts exclude Fn from it.
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal", 4), 0x03, L"Fn", L"", L"");
    std::wstring log = refreshAndPress(3);
    EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button4 the user's normal function refused, "
                               L"FunctionCode:0x0003 is not offered for this button there"),
              1u)
        << utf8(log);
    EXPECT_NE(log.find(L"btnEventCallBack noraml func Name:Control Centre FunctionCode=0x0013"), std::wstring::npos)
        << utf8(log);
    EXPECT_EQ(machineValue(L"Normal", L"Name", 4), L"");
}

// A standard user's "SecurityButtonProgramable" 1 would, from the next start
// on, let every user take the Security button, Ctrl+Alt+Del included; only
// an administrator's settings reach the machine's, the theme is anyone's.
TEST_F(UserHive, OnlyAnAdministratorsSettingsChangeTheMachineWideRules)
{
    SettingsKept kept(svc.file(L"consoleuser.txt"));
    ASSERT_TRUE(SettingsKept::set(HKEY_LOCAL_MACHINE, L"Device", 0, 0));
    // Button 4 (status bit 3) becomes a Security button on the desktop.
    ASSERT_TRUE(svc.stop());
    std::string xml = kh_test::readFileBytes(svc.file(L"Quillmark.xml"));
    const std::string button4 = "<Button Id=\"4\" ButtonEvent=\"3\"";
    size_t at = xml.find("<NormalDefaultConfiguration FunctionId=\"19\"", xml.find(button4));
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 43, "<NormalDefaultConfiguration FunctionId=\"10\"");
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), xml));
    auto restart = [&] {
        if (svc.state() != SERVICE_STOPPED) {
            ASSERT_TRUE(svc.stop());
        }
        ASSERT_TRUE(svc.start());
        ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
    };
    restart();

    struct Who {
        const char* what;
        const char* consoleUser;
        const wchar_t* based;
        DWORD security;
        size_t lines;
    } users[] = {
        {"a standard user", "standard", L"Device", 0, 1},
        {"an administrator", "administrator", L"User", 1, 0},
    };
    for (const Who& u : users) {
        SCOPED_TRACE(u.what);
        ASSERT_TRUE(SettingsKept::set(HKEY_LOCAL_MACHINE, L"Device", 0, 0));
        ASSERT_TRUE(writeConsoleUser(svc, u.consoleUser));
        ASSERT_TRUE(SettingsKept::set(HKEY_CURRENT_USER, L"User", 1, 1));
        size_t mark = svc.debugLog().size();
        ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting____" + svc.serviceName()));
        EXPECT_TRUE(kh_test::waitFor([] { return SettingsKept::number(L"themeMode") == 1; }, 15000))
            << utf8(svc.debugLog().substr(mark));
        EXPECT_EQ(SettingsKept::number(L"SecurityButtonProgramable"), u.security);
        EXPECT_EQ(SettingsKept::based(), u.based);
        EXPECT_EQ(occurrences(svc.debugLog().substr(mark), L"the console user is not an administrator, SettingBased "
                                                           L"and SecurityButtonProgramable left out"),
                  u.lines);
    }

    // The standard user's try after the next start: the Security button stays.
    ASSERT_TRUE(SettingsKept::set(HKEY_LOCAL_MACHINE, L"Device", 0, 0));
    ASSERT_TRUE(writeConsoleUser(svc, "standard"));
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting____" + svc.serviceName()));
    ASSERT_TRUE(svc.waitForLog(L"SecurityButtonProgramable left out"));
    restart();
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal", 4), 0x06, L"Mine", evil.exe(), L"");
    std::wstring log = refreshAndPress(3);
    EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button4 is not programmable"), 1u) << utf8(log);
    std::string journal;
    EXPECT_EQ(svc.sim(L"journal", &journal), 0);
    EXPECT_NE(journal.find("HvnApi_Send_AltCtrlDel_KBEvent() -> 1"), std::string::npos) << journal;
    // The press ran the Security function, never the user's program.
    EXPECT_NE(log.find(L"FuncMgr::onBtnEvent FunctionCode=0x000a"), std::wstring::npos) << utf8(log);
    EXPECT_EQ(log.find(L"FuncMgr::onBtnEvent FunctionCode=0x0006"), std::wstring::npos) << utf8(log);
}

// ---- Device mode: what runs for every user comes from an administrator,
// and the machine's own records are held to the same rules.

class DeviceMode : public UserHive {
protected:
    void consoleUser(const char* who)
    {
        ASSERT_TRUE(writeConsoleUser(svc, who));
    }
    // The refresh event, and the refresh's end.
    void refresh()
    {
        const std::wstring refreshed = L"Device::onFreshBtnFunctionsEvent exit";
        size_t before = occurrences(svc.debugLog(), refreshed);
        EXPECT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
        EXPECT_TRUE(kh_test::waitFor([&] { return occurrences(svc.debugLog(), refreshed) > before; }, 15000));
    }
    void restart()
    {
        ASSERT_TRUE(svc.stop());
        ASSERT_TRUE(svc.start());
        ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
        ASSERT_TRUE(svc.waitForLog(L"FuncMgr::init success"));
    }
};

// User A's record ran for whoever came next: a script of A's through an
// administrator's interpreter, A's program handed to the customization
// tool or started as the volume's display.
TEST_F(DeviceMode, AProgramForEveryUserComesFromAnAdministrator)
{
    SettingsKept settings(svc.file(L"consoleuser.txt"));
    ASSERT_TRUE(svc.copyIn(L"Tailorbox.exe"));
    RecorderCopy kept{svc.folder(), L"Kept"};
    const std::wstring script = L"/c " + attacker.file(L"payload.bat") + L" fromA";
    struct Row {
        const char* what;
        const char* consoleUser;
        DWORD code;
        std::wstring path;
        std::wstring param;
        bool taken;
    } rows[] = {
        {"a standard user's script through an administrator's program", "standard", 0x06, plain.exe(), script, false},
        {"a standard user's program handed to the customization tool", "standard", 0x02, evil.exe(), L"", false},
        {"a standard user's program as the volume's display", "standard", 0x05, evil.exe(), L"Up", false},
        {"an administrator's script through the program", "administrator", 0x06, plain.exe(), script, true},
        // Other functions are anyone's, as before.
        {"a standard user's function that starts no program", "standard", 0x01, L"", L"", true},
    };
    size_t keptRuns = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        consoleUser("administrator");
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), 0x06, L"Kept", kept.exe(),
                                         L"/kept");
        refresh();
        ASSERT_EQ(machineValue(L"Normal", L"Name"), L"Kept");
        consoleUser(r.consoleUser);
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), r.code, L"Mine", r.path,
                                         r.param);
        std::wstring log = refreshAndPress();
        EXPECT_EQ(machineValue(L"Normal", L"Name"), r.taken ? L"Mine" : L"Kept") << utf8(log);
        EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button2 the user's normal function gives a "
                                   L"program, which only an administrator gives every user"),
                  r.taken ? 0u : 1u)
            << utf8(log);
        if (!r.taken) {
            // The press runs the assignment that was there.
            std::vector<Record> runs = kept.waitRuns(++keptRuns);
            ASSERT_EQ(runs.size(), keptRuns) << utf8(log);
            EXPECT_TRUE(seesOnly(runs.back(), kept.exe(), L"/kept")) << runs.back()["commandline"];
        } else if (r.code == 0x06) {
            std::vector<Record> runs = plain.waitRuns(1);
            ASSERT_EQ(runs.size(), 1u) << utf8(log);
            EXPECT_TRUE(seesOnly(runs[0], plain.exe(), script)) << runs[0]["commandline"];
        }
    }
    // Every press was served: a start it made is running or has written.
    EXPECT_TRUE(evil.neverRan());
    EXPECT_TRUE(kh_buttons_test::neverStarted(svc.file(L"Tailorbox.exe"), svc.file(L"Tailorbox.calls.txt")));
}

// In User mode a standard user's program is theirs: it runs for their
// presses and never reaches the machine's records.
TEST_F(DeviceMode, InUserModeAStandardUsersProgramIsTheirsAlone)
{
    SettingsKept settings(svc.file(L"consoleuser.txt"));
    ASSERT_TRUE(SettingsKept::set(HKEY_LOCAL_MACHINE, L"User", 0, 0));
    restart();
    consoleUser("standard");
    const std::wstring script = L"/c " + attacker.file(L"payload.bat");
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), 0x06, L"Mine", plain.exe(),
                                     script);
    std::wstring log = refreshAndPress();
    EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button2 current normal function Name:Mine"), 1u)
        << utf8(log);
    EXPECT_EQ(occurrences(log, L"the user's own: not an administrator, not copied to the machine's records"), 1u)
        << utf8(log);
    std::vector<Record> runs = plain.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(log);
    EXPECT_TRUE(seesOnly(runs[0], plain.exe(), script)) << runs[0]["commandline"];
    EXPECT_EQ(machineValue(L"Normal", L"Name"), L"");
}

// A user with no records of their own refreshes: the administrator's
// assignment stays, in memory as in the machine's records, and the press
// still runs it.
TEST_F(DeviceMode, ARefreshWithoutRecordsKeepsTheMachinesAssignment)
{
    kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, Button2Keys::key(L"Normal"), 0x06, L"Mine", plain.exe(),
                                     L"/admin plain");
    refresh();
    ASSERT_EQ(machineValue(L"Normal", L"Name"), L"Mine");
    for (const wchar_t* env : {L"Normal", L"Winlogon", L"Fn"})
        RegDeleteTreeW(HKEY_CURRENT_USER, Button2Keys::key(env).c_str());
    std::wstring log = refreshAndPress();
    EXPECT_EQ(occurrences(log, L"Device::onFreshBtnFunctionsEvent Button2 no current normal function of the user's, "
                               L"the machine's stays"),
              1u)
        << utf8(log);
    EXPECT_EQ(machineValue(L"Normal", L"Name"), L"Mine");
    std::vector<Record> runs = plain.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(log);
    EXPECT_TRUE(seesOnly(runs[0], plain.exe(), L"/admin plain")) << runs[0]["commandline"];
}

// The machine's records from an earlier build, which took any user's: the
// start holds them to the refresh's rules, and the default takes the place
// of each refused one.
TEST_F(DeviceMode, TheStartJudgesTheMachinesRecords)
{
    ASSERT_TRUE(svc.stop());
    kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, Button2Keys::key(L"Winlogon", 3), 0x01, L"Unused", L"", L"");
    kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, Button2Keys::key(L"Winlogon"), 0x13, L"Control Centre", L"",
                                     L"");
    kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, Button2Keys::key(L"Normal", 4), 0x03, L"Fn", L"", L"");
    size_t mark = svc.debugLog().size();
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
    ASSERT_TRUE(svc.waitForLog(L"FuncMgr::init success"));
    std::wstring log = svc.debugLog().substr(mark);
    const wchar_t* refusals[] = {
        L"Device::loadBtnsCurrentConfigurationFromReg Button3 the winlogon function refused, the button is not "
        L"programmable",
        L"Device::loadBtnsCurrentConfigurationFromReg Button2 the winlogon function refused, FunctionCode:0x0013 is not "
        L"offered for this button there",
        L"Device::loadBtnsCurrentConfigurationFromReg Button4 the normal function refused, FunctionCode:0x0003 is not "
        L"offered for this button there",
    };
    for (const wchar_t* line : refusals)
        EXPECT_EQ(occurrences(log, line), 1u) << utf8(line) << "\n" << utf8(log);
    EXPECT_NE(log.find(L"Device::loadBtnsCurrentConfigurationFromReg Button4 load current normal func data, "
                       L"FunctionName:Control Centre"),
              std::wstring::npos)
        << utf8(log);
    // The logon screen's Ctrl+Alt+Del is back.
    pressSendsCtrlAltDelOnTheLogonScreen(svc, 2);
}

} // namespace
