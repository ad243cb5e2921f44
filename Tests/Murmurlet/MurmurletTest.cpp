/*
 * Tests the Murmurlet helper in two layers. The unit tests drive murmurletMain with gSessionCalls
 * swapped for fakes: one that counts session tries, one that fails every user-token query, and one
 * that records sleeps. Event-log reports are captured through a test sink, and the fixture saves
 * and restores both around each test. The remaining tests start the real Murmurlet.exe under Wine,
 * find its message box among top-level "#32770" windows by a caption unique to this process, check
 * its styles and controls, and close it with OK to read the exit code.
 */
#include "EventLog.h"
#include "HvnProcess.h"
#include "FileSecurity.h"
#include "MurmurletHelper.h"
#include "MurmurletRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::wstring> gReports;
// Keeps reports in arrival order, so tests can compare the whole sequence.
void collect(const wchar_t* text)
{
    gReports.push_back(text);
}

int gTokenQueries = 0;
std::vector<DWORD> gSleeps;
int gSessionTriesLeft = 0; // failing tries before a session shows up; < 0: never

// Returns 0xFFFFFFFF (no session) while gSessionTriesLeft counts down, and for good when it is
// negative; otherwise it returns session 1. With 2, the calls yield failure, failure, 1.
DWORD fakeSession()
{
    if (gSessionTriesLeft < 0)
        return 0xFFFFFFFF;
    if (gSessionTriesLeft > 0) {
        --gSessionTriesLeft;
        return 0xFFFFFFFF;
    }
    return 1;
}
// Every query fails with ERROR_NO_TOKEN and a null token, and each one is counted so tests can
// check whether a token was asked for at all.
BOOL noUserToken(ULONG, PHANDLE token)
{
    ++gTokenQueries;
    *token = nullptr;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}
// Records the requested delay instead of sleeping, so retry tests run at once and can check each
// wait.
void recordSleep(DWORD ms)
{
    gSleeps.push_back(ms);
}

class MurmurletRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real calls are saved before being replaced, so TearDown can put them back.
        saved = gSessionCalls;
        gSessionCalls = {fakeSession, noUserToken, recordSleep};
        gReports.clear();
        gSleeps.clear();
        gTokenQueries = 0;
        gSessionTriesLeft = 0;
        EventLog::setSinkForTest(collect);
    }
    void TearDown() override
    {
        gSessionCalls = saved;
        EventLog::setSinkForTest(nullptr);
    }
    SessionCalls saved;
};

} // namespace

// Each text is built into a copy command line and split again; all four tokens must round-trip
// exactly, including quotes, backslashes before a quote or at the end, tabs and percent signs.
TEST(MurmurletCommandLine, QuotedArgumentsComeBackExactly)
{
    const std::wstring cases[] = {L"plain", L"", L"two words", L"say \"hi\"", L"\"", L"ends with \\",
                                  L"C:\\dir\\", L"back\\\"slash", L"\\\\\"\"", L"tab\there", L"100%"};
    for (const std::wstring& c : cases) {
        std::wstring line = buildCopyCommandLine(c, L"text " + c, L"4144");
        std::string narrow(line.begin(), line.end());
        std::vector<std::string> tokens = splitCommandLine(narrow.c_str());
        std::string expect(c.begin(), c.end());
        ASSERT_EQ(tokens.size(), 4u) << narrow;
        EXPECT_EQ(tokens[0], "normal");
        EXPECT_EQ(tokens[1], expect) << narrow;
        EXPECT_EQ(tokens[2], "text " + expect) << narrow;
        EXPECT_EQ(tokens[3], "4144");
    }
}

TEST(MurmurletCommandLine, SplitsLikeTheRuntime)
{
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"  \"system\"  \"a b\" c\t\"\"", {"system", "a b", "c", ""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\b \\\\", {"a\\b", "\\\\"}},
        {"\"unclosed tail", {"unclosed tail"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.tokens) << c.line;
}

// Fewer than four arguments end with 1 and one report. With four or more arguments and these
// modes, the result is 0 with no report and no token query.
TEST_F(MurmurletRunTest, ArgumentCountAndMode)
{
    EXPECT_EQ(murmurletMain({"system", "cap", "text"}), 1);
    EXPECT_EQ(gReports, std::vector<std::wstring>{L"main fail argc:3 < 4, return 1"});

    gReports.clear();
    EXPECT_EQ(murmurletMain({"System", "cap", "text", "4144"}), 0);
    EXPECT_EQ(murmurletMain({"NORMAL", "cap", "text", "4144"}), 0);
    EXPECT_EQ(murmurletMain({"", "cap", "text", "4144", "extra"}), 0);
    EXPECT_TRUE(gReports.empty());
    EXPECT_EQ(gTokenQueries, 0);
}

TEST_F(MurmurletRunTest, NoConsoleSessionAfterTenTries)
{
    // The session never appears, so ten tries each sleep 1000 ms before the call ends with 2.
    gSessionTriesLeft = -1;
    EXPECT_EQ(murmurletMain({"system", "cap", "text", "4144"}), 2);
    EXPECT_EQ(gSleeps, std::vector<DWORD>(10, 1000));
    ASSERT_EQ(gReports.size(), 1u);
    // rfind at position 0 checks that the report starts with this prefix.
    EXPECT_EQ(gReports[0].rfind(L"main WTSGetActiveConsoleSessionId fail GetLastError:", 0), 0u) << gReports[0];
    // ", return 2" is exactly ten characters.
    EXPECT_EQ(gReports[0].substr(gReports[0].size() - 10), L", return 2");
}

TEST_F(MurmurletRunTest, NobodyLoggedOnReportsPathAndCommand)
{
    gSessionTriesLeft = 2; // the session appears on the third try
    // The caption's quote must appear backslash-escaped in the reported command, and the mode is
    // reported as "normal".
    EXPECT_EQ(murmurletMain({"system", "Keel\"house", "it failed", "4144"}), 4);
    EXPECT_EQ(gSleeps.size(), 2u);
    EXPECT_EQ(gTokenQueries, 1);
    std::wstring path = kh_test::binDir() + L"\\Murmurlet.exe";
    EXPECT_EQ(gReports,
              (std::vector<std::wstring>{
                  L"main HvnProcess::createAsCurrentUserOnDefaultDesktop fail szMurmurletFilePath:" + path + L", return 4",
                  L"main HvnProcess::createAsCurrentUserOnDefaultDesktop fail command:\"normal\" \"Keel\\\"house\" "
                  L"\"it failed\" \"4144\", return 4"}));
}

TEST_F(MurmurletRunTest, CommandLineTooLongFailsWithoutStarting)
{
    // A 4100-character text makes the command line too long: the call ends with 4 before any token
    // query.
    EXPECT_EQ(murmurletMain({"system", "cap", std::string(4100, 'x'), "4144"}), 4);
    EXPECT_EQ(gTokenQueries, 0);
    ASSERT_EQ(gReports.size(), 2u);
    // The report is cut to its 1023 characters.
    EXPECT_EQ(gReports[1].size(), 1023u);
}

// ---- the real program under Wine, started as the service starts it ----

namespace {

struct BoxInfo {
    HWND hwnd = nullptr;
    std::wstring text;
};

std::wstring boxText(HWND box)
{
    // Reads the message box's static text (id 0xFFFF); text longer than 1023 characters comes back
    // cut.
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

// The box once it is on screen (it is found before its controls are filled);
// with TEXT given, the one of that caption that shows TEXT.
BoxInfo waitForBox(const std::wstring& caption, DWORD timeoutMs, const std::wstring& text = std::wstring())
{
    BoxInfo box;
    kh_test::waitFor(
        [&] {
            // Walks every top-level dialog with this caption; with no TEXT given, the first
            // visible one is taken.
            for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", caption.c_str()); h != nullptr;
                 h = FindWindowExW(nullptr, h, L"#32770", caption.c_str())) {
                if (IsWindowVisible(h) && (text.empty() || boxText(h) == text)) {
                    box.hwnd = h;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // The text is read again after the wait; on timeout hwnd stays null and text stays empty.
    if (box.hwnd != nullptr)
        box.text = boxText(box.hwnd);
    return box;
}

bool controlShown(HWND box, int id)
{
    HWND c = GetDlgItem(box, id);
    return c != nullptr && IsWindowVisible(c);
}

// Closes the box with OK and returns the exit code of the process that showed it.
long closeBox(HWND box)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    // The process is opened before OK is posted, so the handle already exists when the process may
    // end.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The result stays -1 if the process cannot be opened, does not end within 30 s, or its exit
    // code cannot be read.
    long code = -1;
    if (process != nullptr) {
        DWORD c = 0;
        if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &c))
            code = (long)c;
        CloseHandle(process);
    }
    return code;
}

std::wstring program()
{
    return kh_test::binDir() + L"\\Murmurlet.exe";
}

std::wstring uniqueCaption(const wchar_t* tag)
{
    // The process id keeps boxes from other test processes from matching.
    return std::wstring(L"Murmurlet ") + tag + L" " + std::to_wstring(GetCurrentProcessId());
}

} // namespace

TEST(MurmurletProgram, NormalModeShowsSystemModalWarningBox)
{
    std::wstring caption = uniqueCaption(L"normal");
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring cmd = L"\"normal\" \"" + caption + L"\" \"Keelhouse start failed.\" \"4144\"";
    // CreateProcessW needs a writable command-line buffer, so the std::wstring's own storage is
    // passed.
    ASSERT_TRUE(CreateProcessW(program().c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    BoxInfo box = waitForBox(caption, 30000);
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.text, L"Keelhouse start failed.");
    EXPECT_TRUE(GetWindowLongW(box.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(controlShown(box.hwnd, IDOK));
    EXPECT_FALSE(controlShown(box.hwnd, IDCANCEL));
    EXPECT_TRUE(controlShown(box.hwnd, 1088)); // the icon
    // closeBox already waits for the exit; the wait and check below read the same code through the
    // handle from CreateProcessW.
    EXPECT_EQ(closeBox(box.hwnd), 0);
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
}

TEST(MurmurletProgram, SystemModeShowsTheBoxThroughItsCopy)
{
    std::wstring caption = uniqueCaption(L"say \"system\"");
    // Quotes and a trailing backslash must reach the box unchanged.
    std::wstring text = L"Keelhouse start failed. Because it initialize function[\"Cam\" C:\\Tools\\] failed.";
    std::wstring cmd = quoteArgument(L"system") + L" " + quoteArgument(caption) + L" " + quoteArgument(text) +
                       L" " + quoteArgument(L"4144");
    // The box is looked for only after runProgram has returned 0.
    EXPECT_EQ(kh_test::runProgram(program(), cmd, 30000), 0);
    BoxInfo box = waitForBox(caption, 30000);
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(closeBox(box.hwnd), 0);
}

TEST(MurmurletProgram, TooFewTokensEndWithOne)
{
    EXPECT_EQ(kh_test::runProgram(program(), L"\"system\" \"cap\" \"text\"", 15000), 1);
    // An empty command line also has too few tokens.
    EXPECT_EQ(kh_test::runProgram(program(), L"", 15000), 1);
}

TEST(MurmurletProgram, ServiceStartFailureReachesTheUser)
{
    // The service's own way of showing a start-up failure, with the real
    // Murmurlet.exe beside it.
    // A function name may carry quotes and a trailing backslash: still one token.
    std::wstring text = L"Keelhouse start failed. Function \"Cam\\\" \\ init fail. (" +
                        std::to_wstring(GetCurrentProcessId()) + L")\\";
    // It runs with the service's token only when no user can change it; Wine
    // makes file security up, so it is read as an administrator installed it.
    struct AdminInstalled {
        SimulatedFileSecurity security;
        // The constructor and destructor set and clear the port, so it is restored even when an
        // assertion ends the test early.
        AdminInstalled() { setFileSecurityPortForTest(&security); }
        ~AdminInstalled() { setFileSecurityPortForTest(nullptr); }
    } installed;
    MurmurletHelper::pop(text.c_str());
    // The box is matched by its exact text as well as by the service's caption.
    BoxInfo box = waitForBox(L"Keelhouse", 30000, text);
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_TRUE(GetWindowLongW(box.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(closeBox(box.hwnd), 0);
}
