/*
 * Tests HvnProccess's ways of starting programs, together with the SystemStartPolicy checks that
 * gate them. The ways are: as the console user, as the system account on the default or logon
 * desktop, through a launcher, and with the service's own token. Each test runs a private Recorder
 * copy that reads its exit code and delay from an ini beside it. The copy writes begin/end blocks
 * of key=value lines to a .rec file, which Recorder::records parses back into maps. Tests register
 * administrator pairs through allow and swap in simulated file security and a token query through
 * test ports. They read the UTF-16 log for the expected refusal lines, and TearDown restores every
 * port and policy setting so each test starts alike.
 */
#include "CHVLog.h"
#include "FileSecurity.h"
#include "GloabInit.h"
#include "HvnDevcon.h"
#include "HvnProccess.h"
#include "MurmurletHelper.h"
#include "StoppableWait.h"
#include "SystemStartPolicy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <functional>
#include <map>

using kh_test::binDir;
using kh_test::waitFor;

namespace {

// One run's key=value lines. The whole "end ..." line is stored under "end", so count("end") means
// the run finished.
typedef std::map<std::string, std::string> Record;

std::string narrow(const std::wstring& s)
{
    return kh_test::utf8(s);
}

// A private copy of the recorder, told its exit code and delay by the ini beside it.
class Recorder {
public:
    Recorder(const std::wstring& folder, DWORD exitCode = 0, DWORD delayMs = 0)
    {
        // The pid keeps processes apart and the atomic counter keeps Recorders within one process
        // apart, so no two copies share an exe, ini or rec file.
        static LONG n = 0;
        std::wstring base = folder + L"\\Rec_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(InterlockedIncrement(&n));
        m_exe = base + L".exe";
        m_ini = base + L".ini";
        m_rec = base + L".rec";
        CopyFileW((binDir() + L"\\Recorder.exe").c_str(), m_exe.c_str(), FALSE);
        // The ini has a [Recorder] section with ExitCode and DelayMs lines, using CRLF line ends.
        kh_test::writeFileBytes(m_ini, "[Recorder]\r\nExitCode=" + std::to_string(exitCode) +
                                           "\r\nDelayMs=" + std::to_string(delayMs) + "\r\n");
    }
    ~Recorder()
    {
        DeleteFileW(m_rec.c_str());
        DeleteFileW(m_ini.c_str());
        // The copy may still be running when a test fails.
        waitFor([&] { return DeleteFileW(m_exe.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 5000);
    }
    const std::wstring& exe() const { return m_exe; }
    // The .rec file appears once the copy starts, so its absence shows a start that was refused or
    // never happened.
    bool ran() const { return kh_test::fileExists(m_rec); }
    // Ends every run still going.
    void endRuns() const
    {
        // r is a copy because operator[] needs a non-const map.
        for (Record r : records()) {
            // The pid comes from a record's first line: "begin pid=1234" stores key "begin pid"
            // with value "1234".
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(atol(r["begin pid"].c_str())));
            if (p) {
                TerminateProcess(p, 1);
                // Waiting for the process to end lets the destructor delete the exe.
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        }
    }

    std::vector<Record> records() const
    {
        std::vector<Record> out;
        std::string text = kh_test::readFileBytes(m_rec);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            // Only CRLF-terminated lines are taken, so a half-written last line from a running
            // copy waits for a later read.
            if (end == std::string::npos)
                break;
            std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            if (line.compare(0, 6, "begin ") == 0)
                out.emplace_back();
            // Lines before the first "begin " line are skipped.
            if (out.empty())
                continue;
            if (line.compare(0, 4, "end ") == 0)
                out.back()["end"] = line;
            else if (line.find('=') != std::string::npos)
                out.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            // Desktop names keep the case they were created with.
            std::string& desktop = out.back()["desktop"];
            for (char& ch : desktop)
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        }
        return out;
    }
    // The single record of one finished run.
    Record finished(DWORD timeoutMs = 15000) const
    {
        Record r;
        // Polls until there is exactly one record and it has ended. Any other outcome leaves r
        // empty when the timeout runs out.
        waitFor([&] {
            std::vector<Record> all = records();
            if (all.size() == 1 && all[0].count("end"))
                r = all[0];
            return !r.empty();
        }, timeoutMs);
        return r;
    }

private:
    std::wstring m_exe, m_ini, m_rec;
};

class HvnProccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(initKeelhouseFilePath());
        CHVLog::setSwitchForTest(1);
        static kh_test::ScratchDir logDir(L"launchlog");
        s_logPath = logDir.file(L"launch.log");
        gLog.init(LOG_FOLDER_GIVEN, L"launch.log", logDir.path().c_str(), LOG_CAP_DEBUG);
    }
    // Wine makes every file's security up: read it from the simulation.
    void SetUp() override { setFileSecurityPortForTest(&m_security); }
    void TearDown() override
    {
        // The test ports and policy settings are statics, so each one is put back here to keep one
        // test's setup out of the next.
        SystemStartPolicy::setAssignmentsMachineWide(true);
        MurmurletHelper::setProgramPathForTest(nullptr);
        HvnProccess::setQueryUserTokenForTest(nullptr);
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
    }
    // The administrator's pairs, as the device configuration file gives them.
    static void allow(std::vector<AdminPair> pairs) { SystemStartPolicy::setAdminPairs(pairs); }
    // Created fresh for each test and installed in SetUp, so simulated security never carries
    // over.
    SimulatedFileSecurity m_security;
    static bool logHas(const std::wstring& text)
    {
        return kh_test::readUtf16File(s_logPath).find(text) != std::wstring::npos;
    }
    static std::wstring s_logPath;
};
std::wstring HvnProccessTest::s_logPath;

// Replaces the user-token query with one that reports no token, with ERROR_NO_TOKEN (1008) as the
// GetLastError value the log check expects.
BOOL WINAPI noUserAtConsole(ULONG, PHANDLE token)
{
    *token = nullptr;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

// What a program started with PARAMS as its command line sees: an empty
// command line is replaced by the quoted program path (Wine does so).
bool seesOnly(const Record& r, const std::wstring& exe, const std::wstring& params)
{
    std::string line = r.count("commandline") ? r.at("commandline") : std::string("<none>");
    if (params.empty())
        return line.empty() || line == narrow(L"\"" + exe + L"\"");
    return line == narrow(params);
}

// A quoted space, a double space and both slash kinds make any re-quoting or splitting by the
// starter visible.
const std::wstring kParams = L"/controlmode \"a b\"  x/y\\z";

TEST_F(HvnProccessTest, ConsoleUserWayPassesParametersAloneOnTheDefaultDesktop)
{
    struct Case {
        std::wstring params;
        bool show;
        const char* showRecorded;
    } cases[] = {{kParams, true, "default"}, {L"/controlmode", false, "0"}, {L"", true, "default"}};
    for (const Case& c : cases) {
        Recorder rec(binDir());
        // The last argument asks for a wait, so the run has ended by the time records are read.
        ASSERT_TRUE(runAsCurrentUserOnDefaultDesktop(rec.exe(), c.params, c.show, true));
        // Waited: the run is complete when the call returns.
        std::vector<Record> all = rec.records();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].count("end"));
        EXPECT_TRUE(seesOnly(all[0], rec.exe(), c.params)) << all[0]["commandline"];
        EXPECT_EQ(all[0]["desktop"], "winsta0\\default");
        EXPECT_EQ(all[0]["show"], c.showRecorded);
    }
}

TEST_F(HvnProccessTest, NoUserAtConsoleFailsOnlyTheConsoleUserWay)
{
    Recorder rec(binDir());
    HvnProccess::setQueryUserTokenForTest(noUserAtConsole);
    // The console-user way needs the user's token, so it fails, logs both steps, and starts
    // nothing.
    EXPECT_FALSE(runAsCurrentUserOnDefaultDesktop(rec.exe(), L"x", true, true));
    EXPECT_TRUE(logHas(L"HvnProccess::getCurrentUserToken WTSQueryUserToken fail GetLastError=1008"));
    EXPECT_TRUE(logHas(L"HvnProccess::createAsCurrentUserOnDefaultDesktop getCurrentUserToken fail"));
    EXPECT_FALSE(rec.ran());

    allow({{0x06, rec.exe(), L"y"}});
    // The logon-desktop system way needs no user token and still runs, in the active console
    // session.
    ASSERT_TRUE(runAsSystemOnWinlogonDesktop(rec.exe(), L"y", true, false));
    Record r = rec.finished();
    EXPECT_EQ(r["commandline"], "y");
    EXPECT_EQ(r["desktop"], "winsta0\\winlogon");
    DWORD console = WTSGetActiveConsoleSessionId();
    EXPECT_EQ(r["session"], std::to_string(console));
}

TEST_F(HvnProccessTest, SystemWaysPickDesktopShowAndWait)
{
    {
        // Hidden and waited for, whatever the program does.
        Recorder rec(binDir(), 0, 300);
        // A pair must match both the program and its parameters before the system ways will start
        // it.
        allow({{0x10, rec.exe(), kParams}});
        ASSERT_TRUE(runAsSystemOnDefaultDesktop(rec.exe(), kParams));
        std::vector<Record> all = rec.records();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].count("end"));
        EXPECT_EQ(all[0]["commandline"], narrow(kParams));
        EXPECT_EQ(all[0]["desktop"], "winsta0\\default");
        EXPECT_EQ(all[0]["show"], "0");
    }
    {
        // Not waited for: returns while the program still runs.
        Recorder rec(binDir(), 0, 1500);
        allow({{0x0E, rec.exe(), L""}});
        // Not waited for, so finished() polls until the delayed run ends.
        ASSERT_TRUE(runAsSystemOnWinlogonDesktop(rec.exe(), L"", true, false));
        Record r = rec.finished();
        EXPECT_TRUE(seesOnly(r, rec.exe(), L"")) << r["commandline"];
        EXPECT_EQ(r["desktop"], "winsta0\\winlogon");
        EXPECT_EQ(r["show"], "default");
    }
    {
        Recorder rec(binDir());
        allow({{0x0E, rec.exe(), L"q"}});
        ASSERT_TRUE(HvnProccess::createAsSystemOnDesktop(rec.exe(), L"q", 7, false, true, nullptr));
        EXPECT_EQ(rec.finished()["desktop"], "winsta0\\default"); // unknown selector
    }
}

TEST_F(HvnProccessTest, ExitCodeOnlyWhenWaited)
{
    Recorder rec(binDir(), 42, 200);
    Recorder other(binDir(), 43, 200);
    allow({{0x0E, rec.exe(), L"w"}, {0x0E, other.exe(), L"n"}});
    DWORD code = 0xABCD;
    // Waited for, so the program's exit code 42 reaches code.
    ASSERT_TRUE(HvnProccess::createAsSystemOnDesktop(rec.exe(), L"w", SD_WINLOGON, false, true, &code));
    EXPECT_EQ(code, 42u);

    code = 0xABCD;
    ASSERT_TRUE(HvnProccess::createAsSystemOnDesktop(other.exe(), L"n", SD_DEFAULT, false, false, &code));
    EXPECT_EQ(code, 0xABCDu);
    // finished() waits for the unwaited run to end, and code is checked again so that a late write
    // would also show.
    EXPECT_FALSE(other.finished().empty());
    EXPECT_EQ(code, 0xABCDu);
}

TEST_F(HvnProccessTest, LauncherStartsTheProgramWithItsParametersOnTheLogonDesktop)
{
    struct Case {
        std::wstring params;
        bool show;
        const char* showRecorded;
    } cases[] = {{L"/SelfControl enable /Mute 1 /Volume 30", false, "0"}, {L"", true, "default"}, {kParams, true, "default"}};
    for (const Case& c : cases) {
        Recorder rec(binDir(), 5, 200);
        allow({{0x06, rec.exe(), c.params}});
        // Hidden starts are recorded as show "0" and shown ones as "default".
        ASSERT_TRUE(runAsSystemOnWinlogonDesktopByLauncher(rec.exe(), c.params, c.show, true));
        std::vector<Record> all = rec.records();
        ASSERT_EQ(all.size(), 1u) << narrow(c.params);
        EXPECT_TRUE(all[0].count("end")); // waiting for the launcher covers the program
        EXPECT_TRUE(seesOnly(all[0], rec.exe(), c.params)) << all[0]["commandline"];
        EXPECT_EQ(all[0]["desktop"], "winsta0\\winlogon");
        EXPECT_EQ(all[0]["show"], c.showRecorded);
    }
}

TEST_F(HvnProccessTest, SystemAccountRunsOnlyAdministratorsPairsOfSafeFiles)
{
    // A user-written assignment naming the user's own program.
    kh_test::ScratchDir userDir(L"userprog");
    Recorder rec(userDir.path());
    Recorder listed(binDir());
    // rec sits in a user scratch folder and is in no pair, so all four system ways refuse it.
    // listed is allowed only with "s".
    allow({{0x06, binDir() + L"\\Other.exe", L"a"}, {0x06, L"%SystemRoot%\\notepad.exe", L""},
           {0x06, listed.exe(), L"s"}});

    DWORD code = 0xABCD;
    EXPECT_FALSE(runAsSystemOnDefaultDesktop(rec.exe(), L"a"));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktop(rec.exe(), L"a", true, true));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktopByLauncher(rec.exe(), L"a", true, true));
    EXPECT_FALSE(HvnProccess::createAsSystemOnDesktop(rec.exe(), L"a", SD_WINLOGON, true, true, &code));
    EXPECT_FALSE(rec.ran());
    // A refused start never writes the exit code.
    EXPECT_EQ(code, 0xABCDu);
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + rec.exe() +
                       L": not a program and parameters the administrator configured"));
    // Lying beside the service is no longer enough, for the launcher least of all.
    EXPECT_FALSE(runAsSystemOnWinlogonDesktop(binDir() + L"\\Lampwick.exe", L"", true, true));
    // A listed program with the user's parameters.
    EXPECT_FALSE(runAsSystemOnWinlogonDesktopByLauncher(listed.exe(), L"C:\\evil.exe", true, true));
    // The pair for listed requires exactly "s", so other parameters are refused.
    EXPECT_FALSE(listed.ran());

    // The console user's own way is not restricted.
    ASSERT_TRUE(runAsCurrentUserOnDefaultDesktop(rec.exe(), L"u", true, true));
    EXPECT_EQ(rec.records().size(), 1u);

    // The administrator's pair starts, but not while users may write the program or its folder.
    for (const std::wstring& path : {listed.exe(), binDir()}) {
        SCOPED_TRACE(narrow(path));
        // The DACL gives built-in administrators full access and built-in users an access mask the
        // policy counts as write. It is applied once to the program and once to its folder.
        m_security.set(path, L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)");
        EXPECT_FALSE(runAsSystemOnWinlogonDesktopByLauncher(listed.exe(), L"s", true, true));
        m_security.set(path, SimulatedFileSecurity::kAdminOnly);
    }
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + listed.exe() + L": the program is writable by non-administrators"));
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + listed.exe() +
                       L": the program folder is writable by non-administrators"));
    EXPECT_FALSE(listed.ran());
    std::wstring upper = listed.exe();
    // Uppercasing the path in place still matches the pair, so the path comparison ignores case.
    CharUpperW(&upper[0]);
    ASSERT_TRUE(runAsSystemOnWinlogonDesktopByLauncher(upper, L"s", true, true));
    std::vector<Record> all = listed.records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["commandline"], "s");
}

TEST_F(HvnProccessTest, MissingProgramFailsWithErrorTwoAndLeavesNothingOpen)
{
    std::wstring missing = binDir() + L"\\NoSuchProgram_launch.exe";
    allow({{0x06, missing, L""}});
    // Warm up anything the system caches on first use.
    runAsCurrentUserOnDefaultDesktop(missing, L"", true, true);
    DWORD before = 0, after = 0;
    // Equal handle counts before and after the failing starts show that each failure path closes
    // what it opened.
    GetProcessHandleCount(GetCurrentProcess(), &before);
    EXPECT_FALSE(runAsCurrentUserOnDefaultDesktop(missing, L"", true, true));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktop(missing, L"", true, true));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktopByLauncher(missing, L"", true, true));
    GetProcessHandleCount(GetCurrentProcess(), &after);
    EXPECT_EQ(after, before);
    // Error 2 is ERROR_FILE_NOT_FOUND, from the console-user start that is not gated by the pairs.
    EXPECT_TRUE(logHas(L"HvnProccess::createAs CreateProcessAsUser fail GetLastError=2"));
    EXPECT_TRUE(logHas(L"HvnProccess::createAsSystemOnDesktop createAs fail"));
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + missing + L": the program does not exist"));

    // The real reader, as the shipped service reads: a console-user start
    // from machine-wide assignments and a system start both name it missing.
    const std::wstring gone = binDir() + L"\\NoSuchFolder_launch\\Shutterbell.exe";
    allow({{0x06, gone, L""}});
    // With the port cleared the real file-security reader is used, and a missing file must be
    // named missing, not unreadable.
    setFileSecurityPortForTest(nullptr);
    EXPECT_FALSE(runAsCurrentUserOnDefaultDesktop(missing, L"", true, true));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktop(gone, L"", true, true));
    for (const std::wstring& path : {missing, gone}) {
        SCOPED_TRACE(narrow(path));
        EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + path + L": the program does not exist"));
        EXPECT_FALSE(logHas(L"SystemStartPolicy refused " + path + L": the program's security cannot be read"));
    }
}

TEST_F(HvnProccessTest, ServiceOwnWayRunsTheWholeCommandLineAndWaits)
{
    Recorder rec(binDir(), 0, 300);
    std::wstring line = L"\"" + rec.exe() + L"\" /r \"x y\"";
    // The whole line, quoted program included, reaches the program unchanged, hidden and waited
    // for.
    ASSERT_TRUE(HvnProccess::create(line));
    std::vector<Record> all = rec.records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].count("end"));
    EXPECT_EQ(all[0]["commandline"], narrow(line));
    EXPECT_EQ(all[0]["show"], "0");

    // A nonexistent program fails CreateProcess with ERROR_FILE_NOT_FOUND (2).
    EXPECT_FALSE(HvnProccess::create(L"\"" + binDir() + L"\\NoSuchProgram_launch_xyz.exe\" /a"));
    EXPECT_TRUE(logHas(L"HvnProccess::create CreateProcess fail GetLastError=2"));
}

// A program that never ends holds no start past the bound: it runs on, the
// log says so, and only a caller that needs its end (an exit code, devcon's
// output) hears that it did not come.
TEST_F(HvnProccessTest, EveryWaitForAStartedProgramIsBounded)
{
    struct Case {
        const char* what;
        std::function<bool(const std::wstring&)> start;
        bool result;
    };
    DWORD code = 0xABCD;
    // result is true where only the start matters. It is false where the caller needs the end: the
    // exit-code case and the service's own start.
    const Case cases[] = {
        {"console user, waiting",
         [](const std::wstring& exe) { return HvnProccess::createAsCurrentUserOnDefaultDesktop(exe, L"", false, true); },
         true},
        {"system on the default desktop",
         [](const std::wstring& exe) { return runAsSystemOnDefaultDesktop(exe, L""); }, true},
        {"system on the logon desktop, with an exit code",
         [&code](const std::wstring& exe) {
             return HvnProccess::createAsSystemOnDesktop(exe, L"", SD_WINLOGON, false, true, &code);
         },
         false},
        {"through the launcher, waiting",
         [](const std::wstring& exe) { return runAsSystemOnWinlogonDesktopByLauncher(exe, L"", false, true); }, true},
        {"as the service itself", [](const std::wstring& exe) { return HvnProccess::create(exe, L"x", L""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A 600000 ms delay keeps each run going far past the wait bound.
        Recorder rec(binDir(), 0, 600000);
        allow({{0x06, rec.exe(), L""}});
        // Noting the log size lets the search below look only at this case's lines.
        size_t mark = kh_test::readUtf16File(s_logPath).size();
        ULONGLONG began = GetTickCount64();
        EXPECT_EQ(c.start(rec.exe()), c.result);
        ULONGLONG took = GetTickCount64() - began;
        // The lower limit allows 100 ms of tick granularity, and the upper one allows slow process
        // start-up.
        EXPECT_GE(took, PROGRAM_WAIT_BOUND_MS - 100);
        EXPECT_LT(took, PROGRAM_WAIT_BOUND_MS + 10000);
        ASSERT_TRUE(waitFor([&] { return !rec.records().empty(); }, 15000)) << "no record; file there: " << rec.ran();
        // The run is still going, so no end line has been recorded.
        EXPECT_FALSE(rec.records()[0].count("end"));
        EXPECT_NE(kh_test::readUtf16File(s_logPath).substr(mark).find(
                      L"program still running after 5000 ms, no longer waited for"),
                  std::wstring::npos);
        // Terminates the long-running copy so the Recorder's destructor can delete it.
        rec.endRuns();
    }
    // The exit-code case never saw its program end, so code was never written.
    EXPECT_EQ(code, 0xABCDu);
}

// The service opens a user's program with its own rights: never on another machine.
TEST_F(HvnProccessTest, ConsoleUserWayRefusesNetworkAndDevicePaths)
{
    Recorder rec(binDir());
    // substr(2) drops the drive letter and colon, so the first two paths reach the same file
    // through the C$ share. The other two use device-namespace prefixes.
    const std::wstring paths[] = {L"\\\\localhost\\C$" + rec.exe().substr(2), L"//localhost/C$" + rec.exe().substr(2),
                                  L"\\\\?\\" + rec.exe(), L"\\\\.\\" + rec.exe()};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(narrow(path));
        EXPECT_FALSE(runAsCurrentUserOnDefaultDesktop(path, L"", true, false));
        EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + path + L": a network or device path is never opened for a user"));
    }
    // A start would have been waited for: anything started has run by now.
    EXPECT_FALSE(rec.ran());
    // The same program by its plain local path does start.
    ASSERT_TRUE(runAsCurrentUserOnDefaultDesktop(rec.exe(), L"", true, false));
    EXPECT_FALSE(rec.finished().empty());
}

// On the logon desktop only a pair of a function the device offers there.
TEST_F(HvnProccessTest, LogonDesktopRunsOnlyPairsOfTheLogonScreensFunctions)
{
    Recorder rec(binDir());
    // logonScreen false keeps the pair valid on the default desktop only.
    AdminPair desktopOnly{0x06, rec.exe(), L"d"};
    desktopOnly.logonScreen = false;
    allow({desktopOnly});
    EXPECT_FALSE(runAsSystemOnWinlogonDesktop(rec.exe(), L"d", false, true));
    EXPECT_FALSE(runAsSystemOnWinlogonDesktopByLauncher(rec.exe(), L"d", false, true));
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + rec.exe() + L": not a function the device offers on the logon screen"));
    EXPECT_FALSE(rec.ran());
    // The default-desktop system way accepts the same pair.
    ASSERT_TRUE(runAsSystemOnDefaultDesktop(rec.exe(), L"d"));
    EXPECT_FALSE(rec.finished().empty());
}

// The console user's SID as text, or empty.
std::wstring consoleUserSid()
{
    HANDLE token = nullptr;
    if (!HvnProccess::getCurrentUserToken(&token))
        return std::wstring();
    // 512 bytes is taken as enough for TOKEN_USER and its SID. Failure at any step returns an
    // empty string, which the next test asserts against.
    std::vector<BYTE> buffer(512);
    DWORD need = 0;
    std::wstring text;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &need)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            // The string from ConvertSidToStringSidW is allocated with LocalAlloc, so it is freed
            // with LocalFree.
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

size_t logCount(const std::wstring& log, const std::wstring& text)
{
    size_t n = 0;
    // Searching again from one past each hit counts overlapping occurrences too.
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// With machine-wide assignments the program may be another user's: it runs
// as the console user only when no account but that user, the administrators
// and the system can change it or a folder on its way.
TEST_F(HvnProccessTest, ConsoleUserWayFromMachineAssignmentsRunsOnlyWhatNoOtherUserCanChange)
{
    const std::wstring me = consoleUserSid();
    ASSERT_FALSE(me.empty());
    kh_test::ScratchDir userDir(L"otheruser");
    // Owned by the console user, with full access only for that user, SYSTEM and the
    // administrators.
    const std::wstring mine = L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    // Picks a SID guaranteed to differ from the console user's.
    const std::wstring othersSid = me == L"S-1-5-21-0-0-0-1001" ? L"S-1-5-21-0-0-0-1002" : L"S-1-5-21-0-0-0-1001";
    // Owned by another user, with an extra grant to Everyone (WD).
    const std::wstring others = L"O:" + othersSid + L"D:(A;;FA;;;" + othersSid + L")(A;;FA;;;SY)(A;;0x1200a9;;;WD)";
    const std::wstring who = L"accounts other than the console user and the administrators";
    struct Case {
        const char* what;
        bool machineWide;
        bool onFolder; // the security below is the folder's, else the program's
        std::wstring sddl;
        bool link;
        std::wstring refusal; // empty: it runs
    };
    const Case cases[] = {
        {"another user's folder", true, true, others, false, L"the program folder is writable by " + who},
        {"a program everyone may write", true, false, L"O:BAD:(A;;FA;;;BA)(A;;FA;;;WD)", false,
         L"the program is writable by " + who},
        {"the user's own folder through a junction", true, true, mine, true,
         L"the way to the program crosses a junction or symbolic link"},
        {"the user's own folder", true, true, mine, false, L""},
        {"an administrator's folder", true, true, SimulatedFileSecurity::kAdminOnly, false, L""},
        {"another user's folder, the user's own assignments", false, true, others, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec(userDir.path());
        SystemStartPolicy::setAssignmentsMachineWide(c.machineWide);
        m_security.set(c.onFolder ? userDir.path() : rec.exe(), c.sddl);
        // The reparse-point attribute makes the simulated folder look like a junction.
        m_security.setAttributes(userDir.path(),
                                 c.link ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
                                        : FILE_ATTRIBUTE_DIRECTORY);
        size_t mark = kh_test::readUtf16File(s_logPath).size();
        // A case runs exactly when it expects no refusal.
        EXPECT_EQ(runAsCurrentUserOnDefaultDesktop(rec.exe(), L"u", true, true), c.refusal.empty());
        std::wstring log = kh_test::readUtf16File(s_logPath).substr(mark);
        if (c.refusal.empty()) {
            EXPECT_EQ(rec.records().size(), 1u) << narrow(log);
        } else {
            EXPECT_FALSE(rec.ran());
            EXPECT_NE(log.find(L"SystemStartPolicy refused " + rec.exe() + L": " + c.refusal), std::wstring::npos)
                << narrow(log);
            // Exactly one refusal line shows that the policy stops at the first reason it finds.
            EXPECT_EQ(logCount(log, L"SystemStartPolicy refused"), 1u) << narrow(log);
        }
        // The program file's security is reset for the next case, which may set only the folder's.
        m_security.set(rec.exe(), SimulatedFileSecurity::kAdminOnly);
    }
}

// Every start with the service's own token checks its program's files first:
// the whole command line, a named program, devcon, the command interpreter
// and the message-box program.
TEST_F(HvnProccessTest, ServiceOwnStartsRunOnlyFilesNoUserCanChange)
{
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring interpreter = std::wstring(system) + L"\\cmd.exe";
    kh_test::ScratchDir dir(L"ownstarts");
    // Built-in users get an access mask the policy counts as write, as in the test above.
    const wchar_t* usersWrite = L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)";
    struct Case {
        const char* what;
        // True: started and done; the message-box helper reports nothing.
        std::function<bool(const std::wstring& program)> start;
        bool interpreter; // the program is the system's command interpreter, not a recorder
    };
    const Case cases[] = {
        {"a whole command line", [](const std::wstring& p) { return HvnProccess::create(L"\"" + p + L"\" /a"); },
         false},
        {"a named program", [](const std::wstring& p) { return HvnProccess::create(p, L"\"" + p + L"\" /a", L""); },
         false},
        {"devcon", [](const std::wstring& p) { return HvnDevcon::setEnable(p, L"ROOT\\TOUCH", true); }, false},
        {"the message-box program",
         [](const std::wstring& p) {
             MurmurletHelper::setProgramPathForTest(p.c_str());
             MurmurletHelper::pop(L"x");
             return false;
         },
         false},
        {"the command interpreter", [](const std::wstring&) { return HvnDevcon::systemCmd(L"exit 0"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int way = 0; way < 3; ++way) { // users may write the program; its folder is a junction; neither
            SCOPED_TRACE(way);
            Recorder rec(dir.path());
            // For the interpreter the program is cmd.exe from the system directory, so the
            // Recorder copy goes unused.
            const std::wstring program = c.interpreter ? interpreter : rec.exe();
            // The folder is the part before the last backslash, the one whose attributes decide
            // whether the path crosses a junction.
            const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
            m_security.set(program, way == 0 ? usersWrite : SimulatedFileSecurity::kAdminOnly);
            m_security.setAttributes(folder, way == 1 ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
                                                      : FILE_ATTRIBUTE_DIRECTORY);
            size_t mark = kh_test::readUtf16File(s_logPath).size();
            bool done = c.start(program);
            std::wstring log = kh_test::readUtf16File(s_logPath).substr(mark);
            // Restored before any expectation, so a failing check leaves no simulated state for
            // the next round.
            m_security.set(program, SimulatedFileSecurity::kAdminOnly);
            m_security.setAttributes(folder, FILE_ATTRIBUTE_DIRECTORY);
            // The message-box start returns nothing, so only the log and the record show what
            // happened.
            const bool reports = c.what != std::string("the message-box program");
            if (way == 2) {
                EXPECT_TRUE(done || !reports) << narrow(log);
                EXPECT_EQ(log.find(L"SystemStartPolicy refused"), std::wstring::npos) << narrow(log);
                if (!c.interpreter) {
                    // finished(0) checks only once, so waitFor supplies the repeated polling and
                    // the timeout.
                    EXPECT_TRUE(waitFor([&] { return rec.finished(0).size() > 0; }, 15000)) << narrow(log);
                }
                continue;
            }
            EXPECT_FALSE(done);
            const wchar_t* reason = way == 0 ? L"the program is writable by non-administrators"
                                             : L"the way to the program crosses a junction or symbolic link";
            EXPECT_NE(log.find(L"SystemStartPolicy refused " + program + L": " + reason), std::wstring::npos)
                << narrow(log);
            // One refusal per start, and it names the case's reason, not some other check.
            EXPECT_EQ(logCount(log, L"SystemStartPolicy refused"), 1u) << narrow(log);
            EXPECT_FALSE(rec.ran()); // a refused start starts nothing to wait for
        }
    }
}

} // namespace
