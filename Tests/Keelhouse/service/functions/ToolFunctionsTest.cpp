// The program-starting, security and hot-key functions: what each press and
// release starts, with which command line, and that a stop ends their waits.
#include "Func0001Unused.h"
#include "Func0002Customize.h"
#include "Func0004Browser.h"
#include "Func0007ScreenRotation.h"
#include "Func0009SoftKeyboard.h"
#include "Func000aSecurity.h"
#include "Func000cHotKey.h"
#include "Func000eCameraTrigger.h"
#include "Func0010WindowsKey.h"
#include "Func0011SmartArrow.h"
#include "Func0013Helmdeck.h"
#include "FileSecurity.h"
#include "GloabInit.h"
#include "HvnSimState.h"
#include "RecorderProgram.h"
#include "ServiceStopping.h"
#include "SystemStartPolicy.h"
#include "StoppableWait.h"
#include "TestSupport.h"
#include "ToolRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using kh_test::binDir;
using kh_test::waitFor;

namespace {

// A name unique to this process keeps parallel test runs off each other's simulator state. The
// next line exports it before any test runs, and the security test opens the simulator under the
// same name.
const std::wstring kSimName = L"KhFuncTest_" + std::to_wstring(GetCurrentProcessId());
// Evaluated during static initialisation; SetUp asserts it so a failed export stops every test
// instead of letting them talk to the wrong simulator.
const bool kNameSet = SetEnvironmentVariableW(L"HVNSIM_NAME", kSimName.c_str()) != FALSE;

// Lowercases byte by byte so desktop names compare without regard to case. The cast to unsigned
// char keeps tolower away from negative values, where it is undefined.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A recorder copy that writes down how it was started.
class Program : public kh_functions_test::RecorderProgram {
public:
    // delayMs is how long the copy keeps running after it records its start. The tests use 1500
    // for a program that takes a while and 600000 for one that outlasts every wait here.
    Program(const std::wstring& folder, DWORD delayMs = 0)
        : RecorderProgram(folder, L"Prog", delayMs)
    {
    }
};

class FunctionsTest : public ::testing::Test {
protected:
    // Each test starts with the three tool copies in its own scratch folder, where
    // gKeelhouseFilePath points the functions. It also starts with the stopping flag cleared,
    // because a stop test may have left it set, and with the simulated file security installed.
    void SetUp() override
    {
        ASSERT_TRUE(kNameSet);
        gKeelhouseFilePath = dir.path();
        for (const wchar_t* tool : {L"Tailorbox.exe", L"Keycaddy.exe", L"Lampwick.exe"})
            ASSERT_TRUE(CopyFileW((binDir() + L"\\" + tool).c_str(), dir.file(tool).c_str(), FALSE));
        clearServiceStopping();
        setFileSecurityPortForTest(&security);
    }
    // Clears the admin pairs so no later test inherits them. It also drops the port before the
    // fixture's security object is destroyed.
    void TearDown() override
    {
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
    }

    // An administrator's pair of the device configuration file.
    void allow(DWORD code, const std::wstring& path, const std::wstring& parameter)
    {
        // The vector only grows, and the whole list is handed over on each call, so every pair
        // allowed earlier in the same test stays in force.
        pairs.push_back({code, path, parameter});
        SystemStartPolicy::setAdminPairs(pairs);
    }

    // A press then a release, as the function manager hands them over.
    static void click(FuncBase& f, const std::wstring& path, const std::wstring& parameter, DWORD weType)
    {
        // Path and parameter are set before the press because the release reads them. In
        // onBtnEvent the second argument is 1 for a press and 0 for a release; weType 0 is the
        // normal desktop and 1 the logon screen.
        f.setAppPath(path);
        f.setAppParameter(parameter);
        f.onBtnEvent(weType, 1);
        f.onBtnEvent(weType, 0);
    }

    kh_test::ScratchDir dir{L"functest"};
    SimulatedFileSecurity security;
    std::vector<AdminPair> pairs;
};

// What a release starts and where. Anyone may assign a program to a button,
// so a start as the system account runs only the administrator's pair of
// the function (ADMIN_PARAMETER, or none: the program is not listed); an
// empty expected command line means nothing runs.
TEST_F(FunctionsTest, ReleaseStartsTheProgramWithItsCommandLine)
{
    // Marks a case whose function has no administrator's pair at all.
    const wchar_t* const kNotListed = nullptr;
    struct Case {
        const char* what;
        FuncBase* func;
        DWORD code;
        DWORD weType;
        std::wstring parameter;
        const wchar_t* adminParameter;
        std::string commandLine;
        std::string desktop;
    };
    // Worked example from the first three rows: the browser puts "/" before its parameter, so
    // "Edge" runs as "/Edge" and an empty parameter as "/". The Windows-key and hot-key rows
    // expect nothing to run without a matching pair, even on the normal desktop.
    const Case cases[] = {
        {"browser, Edge", new Func0004Browser, 0x04, 0, L"Edge", kNotListed, "/Edge", "default"},
        {"browser, no parameter", new Func0004Browser, 0x04, 0, L"", kNotListed, "/", "default"},
        {"browser, logon screen", new Func0004Browser, 0x04, 1, L"IE", L"Edge", "/IE", "winlogon"},
        {"soft keyboard", new Func0009SoftKeyboard, 0x09, 0, L"-x", kNotListed, "-x", "default"},
        {"camera trigger", new Func000eCameraTrigger, 0x0E, 0, L"a b", kNotListed, "a b", "default"},
        {"camera trigger, logon screen", new Func000eCameraTrigger, 0x0E, 1, L"p", L"p", "p", "winlogon"},
        {"Windows key", new Func0010WindowsKey, 0x10, 0, L"/win", L"/win", "/win", "default"},
        {"user's own: browser, logon screen", new Func0004Browser, 0x04, 1, L"IE", kNotListed, "", ""},
        {"user's own: camera trigger, logon screen", new Func000eCameraTrigger, 0x0E, 1, L"", kNotListed, "", ""},
        {"user's own: Windows key", new Func0010WindowsKey, 0x10, 0, L"", kNotListed, "", ""},
        {"user's own: hot key", new Func000cHotKey, 0x0C, 0, L"1,2,3,4,5", kNotListed, "", ""},
        {"user's own: hot key, logon screen", new Func000cHotKey, 0x0C, 1, L"1,2,3,4,5", kNotListed, "", ""},
        {"browser word of the user's, logon screen", new Func0004Browser, 0x04, 1, L"IE C:\\x.html", L"IE", "", ""},
        {"camera trigger, user's parameter", new Func000eCameraTrigger, 0x0E, 1, L"%TEMP%", L"p", "", ""},
        {"Windows key, user's parameter", new Func0010WindowsKey, 0x10, 0, L"/evil", L"/win", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each function built by new in the table is owned and deleted by this pointer at the end
        // of its own case.
        std::unique_ptr<FuncBase> func(c.func);
        // The code must match the pair's code for the administrator's pair to be found.
        func->FunctionCode = c.code;
        Program prog(dir.path());
        if (c.adminParameter != kNotListed)
            allow(c.code, prog.exe, c.adminParameter);
        func->setAppPath(prog.exe);
        func->setAppParameter(c.parameter);
        func->onBtnEvent(c.weType, 1);
        // Gives a program that was started too early time to record itself before the press is
        // checked.
        Sleep(300);
        EXPECT_TRUE(prog.commandLines().empty()) << "a press starts nothing";
        func->onBtnEvent(c.weType, 0);
        // Nothing should run: the same 300 ms grace, then the check that no start was recorded.
        if (c.commandLine.empty()) {
            Sleep(300);
            EXPECT_TRUE(prog.commandLines().empty());
            continue;
        }
        // Waits for the program's end so its record is complete before it is read.
        ASSERT_TRUE(waitFor([&] { return prog.ended(); }, 15000));
        EXPECT_EQ(prog.commandLines(), std::vector<std::string>{c.commandLine});
        // A substring test on the lowercased field, so "WinSta0\Default" matches "default".
        EXPECT_NE(lower(prog.field("desktop")).find(c.desktop), std::string::npos) << prog.field("desktop");
    }
}

TEST_F(FunctionsTest, WaitingFunctionsReturnOnlyAfterTheirProgramEnded)
{
    // The program runs about 1500 ms. ended() is checked at once, with no waitFor, so a click that
    // returned before the end fails here. The camera trigger needs no pair on the desktop; the
    // Windows key does.
    Program prog(dir.path(), 1500);
    Func000eCameraTrigger camera;
    click(camera, prog.exe, L"", 0);
    EXPECT_TRUE(prog.ended());
    Func0010WindowsKey windowsKey;
    windowsKey.FunctionCode = 0x10;
    Program prog2(dir.path(), 1500);
    allow(0x10, prog2.exe, L"");
    click(windowsKey, prog2.exe, L"", 0);
    EXPECT_TRUE(prog2.ended());
}

// A program that never ends holds its button only for the bound: the
// function then lets it run on and returns, so later presses are handled.
TEST_F(FunctionsTest, WaitForAProgramThatNeverEndsIsBounded)
{
    struct Case {
        const char* what;
        FuncBase* func;
        DWORD code;
        DWORD weType;
        const wchar_t* parameter;
    };
    const Case cases[] = {
        {"camera trigger, logon screen", new Func000eCameraTrigger, 0x0E, 1, L""},
        {"Windows key", new Func0010WindowsKey, 0x10, 0, L""},
        {"screen rotation, desktop", new Func0007ScreenRotation, 0x07, 0, L"90 Degrees"},
        {"screen rotation, logon screen", new Func0007ScreenRotation, 0x07, 1, L"90 Degrees"},
        {"smart arrow, desktop", new Func0011SmartArrow, 0x11, 0, L"Up"},
        {"smart arrow, logon screen", new Func0011SmartArrow, 0x11, 1, L"Up"},
        {"hot key, desktop", new Func000cHotKey, 0x0C, 0, L"17,0,0,0,67,0,1"},
        {"hot key, logon screen", new Func000cHotKey, 0x0C, 1, L"17,0,0,0,67,0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FuncBase> func(c.func);
        if (auto* arrow = dynamic_cast<Func0011SmartArrow*>(func.get()))
            arrow->m_sightbox.m_toolPath = dir.file(L"Missing.exe"); // unturned, at once
        // Runs far past PROGRAM_WAIT_BOUND_MS, so only the bound can end the function's wait.
        Program prog(dir.path(), 600000);
        func->FunctionCode = c.code;
        // A pair is allowed for every case so that system-account starts run too, and the case
        // measures only the wait.
        allow(c.code, prog.exe, c.parameter);
        func->setAppPath(prog.exe);
        func->setAppParameter(c.parameter);
        // Starts as true so a thread that never gets past onBtnEvent still counts as failed.
        bool failed = true;
        // Manual reset and initially unsignalled; only the button thread sets it.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ULONGLONG began = GetTickCount64();
        std::thread button([&] {
            func->onBtnEvent(c.weType, 0);
            failed = func->takeEventFailed();
            SetEvent(done);
        });
        // Gives the bound 15 s of slack. On a timeout the stop signal releases a wait with no
        // bound, so join below cannot hang.
        bool returned = WaitForSingleObject(done, PROGRAM_WAIT_BOUND_MS + 15000) == WAIT_OBJECT_0;
        EXPECT_TRUE(returned);
        if (!returned)
            signalServiceStopping(); // lets an unbounded wait go, so the test ends
        button.join();
        clearServiceStopping();
        CloseHandle(done);
        // The whole release, thread start included, must finish within the bound plus 10 s.
        EXPECT_LT(GetTickCount64() - began, PROGRAM_WAIT_BOUND_MS + 10000ull);
        EXPECT_FALSE(failed);
        ASSERT_FALSE(prog.commandLines().empty());
        // The function gave up waiting but left the program running; endRun ends it before the
        // next case.
        EXPECT_FALSE(prog.ended());
        prog.endRun();
    }
}

TEST_F(FunctionsTest, EmptyAppPathStartsNothing)
{
    Func0002Customize customize;
    Func0004Browser browser;
    Func000eCameraTrigger camera;
    Func0010WindowsKey windowsKey;
    // Each function gets an empty path with a parameter "x". The customization function would
    // leave Tailorbox.calls.txt behind if it ran its tool.
    Func0001Unused unused;
    for (FuncBase* f : std::vector<FuncBase*>{&customize, &browser, &camera, &windowsKey, &unused})
        click(*f, L"", L"x", 0);
    Sleep(500);
    EXPECT_FALSE(kh_test::fileExists(dir.file(L"Tailorbox.calls.txt")));
}

TEST_F(FunctionsTest, LogonScreenStartsTheKeyboardLauncherNotAppPath)
{
    Program prog(dir.path());
    Func0009SoftKeyboard keyboard;
    keyboard.FunctionCode = 0x09;
    // Only the on-screen keyboard path with "/osk" is the administrator's pair; prog.exe as the
    // app path is never used on the logon screen.
    allow(0x09, L"C:\\windows\\system32\\osk.exe", L"/osk");
    // A parameter of the user's never reaches the launcher running as the system account.
    click(keyboard, prog.exe, L"C:\\Users\\Public\\evil.exe", 1);
    click(keyboard, prog.exe, L"/osk", 1);
    // "\n--\r\n" ends one complete record of the launcher. The 300 ms after it leaves time for a
    // second record to land, so exactly one record is asserted.
    ASSERT_NE(kh_test::waitForContent(dir.file(L"Keycaddy.calls.txt"),
                                      [](const std::string& text) { return text.find("\n--\r\n") != std::string::npos; },
                                      15000),
              "");
    Sleep(300);
    auto calls = toolrecord::readCalls(dir.file(L"Keycaddy.calls.txt"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["params"], "/osk");
    EXPECT_NE(lower(calls[0]["desktop"]).find("winlogon"), std::string::npos);
    EXPECT_TRUE(prog.commandLines().empty());
}

// The tool must read back exactly what the button holds, whatever quotes and
// backslashes it contains; a value can never add a field of its own.
TEST_F(FunctionsTest, CustomizationToolReadsBackPathAndParameterExactly)
{
    struct Case {
        std::wstring path, parameter;
    };
    // The longest record the tool's line holds: 993 characters of path and
    // parameter, each quote or backslash counted twice.
    const std::wstring reported = L"C:\\Apps\\100% tools\\Rec.exe";
    const std::wstring odd = L"-t \"%USERPROFILE%\\x\" \u00e9\u4e2d ";
    ASSERT_EQ(kh_test::toolLineChars(reported), 29u);
    // Worked example: the path counts 29, so the parameter gets 993 - 29 = 964 counted characters,
    // with y's filling what odd leaves.
    const std::wstring longest = odd + std::wstring(993 - 29 - kh_test::toolLineChars(odd), L'y');
    // The fourth row tries to close the value and open a field "appparameter" of its own; the last
    // ends in a lone backslash that must not escape the closing quote.
    const Case cases[] = {
        {reported, longest},
        {L"C:\\Program Files\\App\\app.exe", L"-a 1"},
        {L"C:\\dir\\", L""},
        {L"C:\\x\\\"quoted\".exe", L"\",\"appparameter\":\"evil"},
        {L"a\\\\b", L"trailing backslash\\"},
    };
    Func0002Customize customize;
    size_t n = 0;
    for (const Case& c : cases) {
        click(customize, c.path, c.parameter, 0);
        ++n;
        // Each click adds one record, so the n-th start is complete once n records are read.
        ASSERT_TRUE(waitFor([&] { return toolrecord::readCalls(dir.file(L"Tailorbox.calls.txt")).size() == n; },
                            15000))
            << "the tool's record of start " << n;
        auto calls = toolrecord::readCalls(dir.file(L"Tailorbox.calls.txt"));
        EXPECT_EQ(calls.back().count("error"), 0u) << calls.back()["params"];
        EXPECT_EQ(toolrecord::fromUtf8(calls.back()["apppath"]), c.path);
        EXPECT_EQ(toolrecord::fromUtf8(calls.back()["appparameter"]), c.parameter);
    }
    std::wstring command;
    // Backslashes and quotes are escaped in each value: C:\a becomes C:\\a and a lone quote
    // becomes \".
    EXPECT_TRUE(Func0002Customize::buildTailorboxCommand(L"C:\\a", L"\"", command));
    EXPECT_EQ(command, L"\"apppath\":\"C:\\\\a\",\"appparameter\":\"\\\"\"");
    EXPECT_TRUE(Func0002Customize::buildTailorboxCommand(reported, longest, command));
    // The longest accepted record builds a command of 1023 characters.
    EXPECT_EQ(command.size(), 1023u);
    // One character more, or a letter turned into a quote: refused, nothing started.
    for (const std::wstring& over : {longest + L"y", L"\"" + longest.substr(1)}) {
        EXPECT_FALSE(Func0002Customize::buildTailorboxCommand(reported, over, command));
        customize.setAppPath(reported);
        customize.setAppParameter(over);
        EXPECT_FALSE(customize.executeOnNormal());
    }
    EXPECT_EQ(toolrecord::readCalls(dir.file(L"Tailorbox.calls.txt")).size(), n);
}

TEST_F(FunctionsTest, CustomizationOnLogonScreenStartsAppPathThroughTheLauncher)
{
    Program prog(dir.path());
    Func0002Customize customize;
    customize.FunctionCode = 0x02;
    allow(0x02, prog.exe, L"-p");
    // On the logon screen the app path itself runs through the launcher with the pair's parameter,
    // and the customization tool is not started.
    click(customize, prog.exe, L"-p", 1);
    ASSERT_TRUE(waitFor([&] { return prog.ended(); }, 15000));
    EXPECT_EQ(prog.commandLines(), std::vector<std::string>{"-p"});
    EXPECT_FALSE(kh_test::fileExists(dir.file(L"Tailorbox.calls.txt")));
}

TEST_F(FunctionsTest, HotKeyModesFollowTheFlagsAndTakeOnlyNumbers)
{
    struct Case {
        const char* what;
        std::wstring parameter;
        std::vector<std::string> runs; // press first, then release
    };
    // Fields 6 and 7 are the press and release flags. Both set gives a run on press with mode 0
    // and on release with mode 1. Exactly one set, or only five fields, gives one release run with
    // mode 2. A field that is not a plain number in range becomes 0, as the "words" row shows for
    // -3, 0x41 and 99999999999.
    const Case cases[] = {
        {"both flags", L"162,164,0,0,65,1,1", {"162,164,0,0,65,0", "162,164,0,0,65,1"}},
        {"up only", L"162,0,0,0,65,0,1", {"162,0,0,0,65,2"}},
        {"down only", L"162,0,0,0,65,1,0", {"162,0,0,0,65,2"}},
        {"neither", L"162,0,0,0,65,0,0", {}},
        {"five fields: release only", L"1,2,3,4,5", {"1,2,3,4,5,2"}},
        {"too few fields", L"1,2", {"0,0,0,0,0,2"}},
        {"words never reach the tool", L"1 & calc,2\" /x,-3,0x41,99999999999,1,1", {"0,0,0,0,0,0", "0,0,0,0,0,1"}},
        {"a flag that is no number is off", L"1,2,3,4,5,yes,1", {"1,2,3,4,5,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program prog(dir.path());
        Func000cHotKey hotKey;
        hotKey.FunctionCode = 0x0C;
        allow(0x0C, prog.exe, L"17,0,0,0,67,0,1");
        click(hotKey, prog.exe, c.parameter, 0);
        // No waitFor: each run has already finished and recorded itself when click returns.
        EXPECT_EQ(prog.commandLines(), c.runs);
    }
}

TEST_F(FunctionsTest, HelmdeckEventIsSetOnBothDesktops)
{
    Func0013Helmdeck helmdeck;
    helmdeck.setAppPath(L"");
    // The event does not exist yet, so the open fails and executeOnNormal returns false.
    EXPECT_FALSE(helmdeck.executeOnNormal()) << "without the control centre the open fails";
    // Auto-reset, so the zero-time wait below also consumes the signal and the next desktop's
    // round starts unsignalled.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Global\\ShowHideHvnHelmdeck");
    ASSERT_NE(event, nullptr);
    for (DWORD weType : {0u, 1u}) {
        helmdeck.onBtnEvent(weType, 1);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        helmdeck.onBtnEvent(weType, 0);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    CloseHandle(event);
}

TEST_F(FunctionsTest, SecuritySendsOneSequencePerRelease)
{
    hvnsim::State sim;
    ASSERT_TRUE(sim.open(kSimName));
    sim.lock();
    // The count is reset under the simulator's lock before the function touches it.
    sim.reset();
    sim.unlock();
    Func000aSecurity security;
    // One press and release on each desktop; only the releases count, so two sequences are
    // expected.
    security.onBtnEvent(0, 1);
    security.onBtnEvent(0, 0);
    security.onBtnEvent(1, 1);
    security.onBtnEvent(1, 0);
    sim.lock();
    DWORD count = sim.shared()->altCtrlDelCount;
    sim.unlock();
    EXPECT_EQ(count, 2u);
}

// A program that never ends must not hold a stop: the wait gives up once the
// service is stopping, and a stopping service starts nothing more.
TEST_F(FunctionsTest, StopEndsTheWaitForAProgramThatNeverEnds)
{
    Program prog(dir.path(), 600000);
    Func000eCameraTrigger camera;
    camera.setAppPath(prog.exe);
    camera.setAppParameter(L"");
    bool result = true;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread button([&] {
        // Called directly on a thread so the test can watch whether it returns while the program
        // is still running.
        result = camera.executeOnNormal();
        SetEvent(done);
    });
    ASSERT_TRUE(waitFor([&] { return !prog.commandLines().empty(); }, 15000));
    // It is still waiting 300 ms after the program started: no bound has ended it yet.
    EXPECT_EQ(WaitForSingleObject(done, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    signalServiceStopping();
    EXPECT_EQ(WaitForSingleObject(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    button.join();
    // The wait cut short by the stop reports failure.
    EXPECT_FALSE(result);

    Program later(dir.path());
    Func000cHotKey hotKey;
    // With the flag still set, even a hot key that would run otherwise starts nothing.
    click(hotKey, later.exe, L"1,2,3,4,5", 0);
    Sleep(300);
    EXPECT_TRUE(later.commandLines().empty());
    clearServiceStopping();

    // Ends the program, which is still running.
    prog.endRun();
    CloseHandle(done);
}

} // namespace
