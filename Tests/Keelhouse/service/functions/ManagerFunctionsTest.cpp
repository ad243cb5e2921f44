// Function manager, function base, Fn function and the work environment's flags.
#include "CHVLog.h"
#include "CWorkEnvironment.h"
#include "FileSecurity.h"
#include "Func0003Fn.h"
#include "FuncFactory.h"
#include "FuncMgr.h"
#include "GloabInit.h"
#include "HvnProccess.h"
#include "ButtonsTestSupport.h"
#include "SystemStartPolicy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

using kh_buttons_test::Record;
using kh_buttons_test::RecorderCopy;
using kh_buttons_test::seesOnly;
using kh_test::binDir;

namespace {

using kh_buttons_test::makeFuncData;

class FunctionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(initKeelhouseFilePath());
        CHVLog::setSwitchForTest(1);
        static kh_test::ScratchDir logDir(L"funclog");
        s_logPath = logDir.file(L"func.log");
        gLog.init(LOG_FOLDER_GIVEN, L"func.log", logDir.path().c_str(), LOG_CAP_DEBUG);
    }
    void SetUp() override { setFileSecurityPortForTest(&m_security); }
    void TearDown() override
    {
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
        CWorkEnvironment::getInstance().setFnEnableFlag(0, false);
        CWorkEnvironment::getInstance().setFnEnableFlag(1, false);
    }
    static bool logHas(const std::wstring& text)
    {
        return kh_test::readUtf16File(s_logPath).find(text) != std::wstring::npos;
    }
    static std::wstring s_logPath;
    SimulatedFileSecurity m_security;
};
std::wstring FunctionsTest::s_logPath;

TEST_F(FunctionsTest, FactoryMakesFreshObjectsOnlyForKnownCodes)
{
    FuncFactory factory;
    for (DWORD code : {0x00u, 0x1Bu, 0xFFFFFFFFu})
        EXPECT_EQ(factory.create(code), nullptr) << code;
    for (DWORD code = 0x01; code <= 0x1A; ++code) {
        std::unique_ptr<FuncBase> f(factory.create(code));
        ASSERT_NE(f, nullptr) << code;
        EXPECT_EQ(f->FunctionCode, 0u);
        EXPECT_TRUE(f->AppPath.empty() && f->m_appParameter.empty());
        EXPECT_EQ(f->weType, 0u);
        EXPECT_EQ(dynamic_cast<Func0003Fn*>(f.get()) != nullptr, code == 0x03) << code;
    }
}

// A code without its own class would quietly start the record's program
// instead: only the two program codes 0x06 and 0x08 are the plain function.
TEST_F(FunctionsTest, EveryCodeButThePlainProgramsHasItsOwnClass)
{
    FuncFactory factory;
    for (DWORD code = 0x01; code <= 0x1A; ++code) {
        std::unique_ptr<FuncBase> f(factory.create(code));
        ASSERT_NE(f, nullptr) << code;
        EXPECT_EQ(typeid(*f) == typeid(FuncBase), code == 0x06 || code == 0x08) << code;
    }
}

TEST_F(FunctionsTest, FirstIdOfACodeWinsAcrossTheThreeLists)
{
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(5, 0x0B, L"Brightness", L"a.exe", L"5"));
    functions.push_back(makeFuncData(12, 0x06, L"Program", L"b.exe"));
    functions.push_back(makeFuncData(13, 0x0B, L"Brightness2", L"c.exe", L"13"));
    FuncMgr mgr;
    ASSERT_TRUE(mgr.init(L"5,12", L"12", L"13", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    EXPECT_EQ(mgr.funcCount(), 2u);
    ASSERT_NE(mgr.findFunc(0x0B), nullptr);
    EXPECT_EQ(mgr.findFunc(0x0B)->AppPath, L"a.exe");
    EXPECT_EQ(mgr.findFunc(0x0B)->m_appParameter, L"5");
    EXPECT_NE(mgr.findFunc(0x06), nullptr);
    mgr.unInit();
    EXPECT_EQ(mgr.funcCount(), 0u);
}

// A manager whose memory runs out for the calculator's code.
class StarvedMgr : public FuncMgr {
public:
    bool starved = false;

protected:
    FuncBase* createFunc(DWORD code) override
    {
        return starved && code == 0x0B ? nullptr : FuncMgr::createFunc(code);
    }
};

// Each failure keeps what the start's line names: the list, the id as the
// list writes it, and why it has no function object.
TEST_F(FunctionsTest, BadListsStopTheStart)
{
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(1, 0x06, L"Program"));
    functions.push_back(makeFuncData(2, 0x1B, L"Unknown"));
    functions.push_back(makeFuncData(3, 0x0B, L"Brightness"));
    struct Case {
        const char* what;
        const wchar_t* normal;
        const wchar_t* winLogon;
        const wchar_t* fn;
        bool starved;
        const wchar_t* line;
        FuncMgrInitFailure::Kind kind;
        DWORD list;
        const wchar_t* idText;
        DWORD code;
    } cases[] = {
        {"an id without a record", L"1,7", L"", L"", false, L"FuncMgr::addFuncs getFunctionById fail, id:7",
         FuncMgrInitFailure::UNLISTED_FUNCTION, WT_NORMAL, L"7", 0},
        {"a word", L"1", L"1, x", L"", false, L"FuncMgr::addFuncs getFunctionById fail, id:0",
         FuncMgrInitFailure::UNLISTED_FUNCTION, WT_WINLOGON, L" x", 0},
        {"a code without a class", L"1", L"", L"2", false,
         L"FuncMgr::addFuncs m_funcFactory.create fail, code:0x001b", FuncMgrInitFailure::NO_CLASS, WT_FN, L"2",
         0x1B},
        {"no memory", L"1", L"", L"3", true, L"FuncMgr::addFuncs m_funcFactory.create fail, code:0x000b",
         FuncMgrInitFailure::NO_MEMORY, WT_FN, L"3", 0x0B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StarvedMgr mgr;
        mgr.starved = c.starved;
        EXPECT_FALSE(
            mgr.init(c.normal, c.winLogon, c.fn, functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
        EXPECT_TRUE(logHas(c.line)) << kh_test::utf8(c.line);
        EXPECT_EQ(mgr.funcCount(), 1u); // kept for the clean-up
        const FuncMgrInitFailure& found = mgr.initFailure();
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.list, c.list);
        EXPECT_EQ(found.functionIdText, c.idText);
        EXPECT_EQ(found.functionCode, c.code);
        mgr.unInit();
    }
}

// A function whose initialisation fails, as a scanner that cannot be opened,
// after it changed something that its clean-up undoes.
class FailingFunc : public FuncBase {
public:
    bool init() override { return false; }
    void unInit() override { ++s_cleanUps; }
    static int s_cleanUps;
};
int FailingFunc::s_cleanUps = 0;
class FailingMgr : public FuncMgr {
protected:
    FuncBase* createFunc(DWORD code) override { return code == 0x0D ? new FailingFunc() : FuncMgr::createFunc(code); }
};

TEST_F(FunctionsTest, FailingInitStopsTheStartAndNamesTheFunction)
{
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(1, 0x06, L"Program"));
    functions.push_back(makeFuncData(2, 0x0D, L"Scanner 100%"));
    functions.push_back(makeFuncData(3, 0x03, L"Fn"));
    FailingMgr mgr;
    EXPECT_FALSE(mgr.init(L"1,2,3", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    EXPECT_TRUE(logHas(L"FuncMgr::addFuncs add function id:1 code:0x0006 AppPath:"));
    EXPECT_TRUE(logHas(L"FuncMgr::addFuncs function code:0x000d Name:Scanner 100% init fail"));
    EXPECT_EQ(FailingFunc::s_cleanUps, 1) << "the failed function is cleaned up before it goes";
    // The user sees it once; close the box so that nothing outlives the test.
    const std::wstring text = L"Keelhouse start failed. Because it initialize function[Scanner 100%] failed.";
    HWND box = nullptr;
    EXPECT_TRUE(kh_test::waitFor([&] { return (box = kh_test::findMessageBox(L"Keelhouse", text)) != nullptr; }, 20000));
    if (box != nullptr)
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(mgr.funcCount(), 1u);
    EXPECT_EQ(mgr.findFunc(0x0D), nullptr);
    mgr.unInit();
}

// An action that fails, as a Ctrl+Alt+Del the device library refuses.
class FailingAction : public FuncBase {
public:
    bool executeOnNormal() override { return false; }
};
class FailingActionMgr : public FuncMgr {
protected:
    FuncBase* createFunc(DWORD code) override
    {
        return code == 0x0A ? new FailingAction() : FuncMgr::createFunc(code);
    }
};

TEST_F(FunctionsTest, AFailedActionIsNeverLoggedAsSuccess)
{
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(1, 0x0A, L"Security"));
    FailingActionMgr mgr;
    ASSERT_TRUE(mgr.init(L"1", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    size_t mark = kh_test::readUtf16File(s_logPath).size();
    EXPECT_TRUE(mgr.onBtnEvent(*functions[0], 0, 0));
    std::wstring after = kh_test::readUtf16File(s_logPath).substr(mark);
    EXPECT_NE(after.find(L"FuncMgr::onBtnEvent function failed, FunctionCode=0x000a"), std::wstring::npos)
        << std::string(after.begin(), after.end());
    EXPECT_EQ(after.find(L"FuncMgr::onBtnEvent success"), std::wstring::npos);
    // A press does nothing and fails nothing.
    mark = kh_test::readUtf16File(s_logPath).size();
    EXPECT_TRUE(mgr.onBtnEvent(*functions[0], 0, 1));
    EXPECT_NE(kh_test::readUtf16File(s_logPath).substr(mark).find(L"FuncMgr::onBtnEvent success"), std::wstring::npos);
    mgr.unInit();
}

TEST_F(FunctionsTest, EachPressRunsTheOneObjectWithThePressedButtonsProgram)
{
    RecorderCopy rec(binDir(), L"FmRec");
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(4, 0x06, L"Calculator", L"unused.exe", L"Up"));
    FuncMgr mgr;
    ASSERT_TRUE(mgr.init(L"4", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));

    std::unique_ptr<FuncData> buttonA = makeFuncData(4, 0x06, L"Calculator", rec.exe(), L"/a x/y");
    std::unique_ptr<FuncData> buttonB = makeFuncData(4, 0x06, L"Calculator", rec.exe(), L"");
    EXPECT_TRUE(mgr.onBtnEvent(*buttonA, 0, 1)); // a press starts nothing
    EXPECT_TRUE(mgr.onBtnEvent(*buttonA, 0, 0));
    std::vector<Record> runs = rec.waitRuns(1);
    EXPECT_TRUE(mgr.onBtnEvent(*buttonB, 0, 0));
    runs = rec.waitRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(seesOnly(runs[0], rec.exe(), L"/a x/y")) << runs[0]["commandline"];
    EXPECT_TRUE(seesOnly(runs[1], rec.exe(), L"")) << runs[1]["commandline"];
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\default");
    EXPECT_EQ(mgr.findFunc(0x06)->m_appParameter, L""); // the last event's values stay

    std::unique_ptr<FuncData> none = makeFuncData(9, 0x07, L"Rotation");
    EXPECT_FALSE(mgr.onBtnEvent(*none, 0, 0));
    mgr.unInit();
}

TEST_F(FunctionsTest, LogonScreenReleaseGoesThroughTheLauncherAndItsGate)
{
    FuncBase plain;
    plain.FunctionCode = 0x06;
    // Empty AppPath: nothing to start, and that is a failure.
    plain.onBtnEvent(1, 0);
    EXPECT_TRUE(plain.takeEventFailed());
    EXPECT_FALSE(plain.executeOnWinlogon());

    RecorderCopy rec(binDir(), L"WlRec");
    SystemStartPolicy::setAdminPairs({{0x06, rec.exe(), L"/p 1"}});
    plain.setAppPath(rec.exe());
    plain.setAppParameter(L"/p 1");
    plain.onBtnEvent(1, 1);
    plain.onBtnEvent(1, 0);
    std::vector<Record> runs = rec.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\winlogon");
    EXPECT_TRUE(seesOnly(runs[0], rec.exe(), L"/p 1")) << runs[0]["commandline"];

    // A user's own program never runs as the system account.
    kh_test::ScratchDir userDir(L"userprog");
    RecorderCopy userRec(userDir.path(), L"UserRec");
    plain.setAppPath(userRec.exe());
    EXPECT_FALSE(plain.executeOnWinlogon());
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + userRec.exe() +
                       L": not a program the administrator configured for this function"));
    EXPECT_TRUE(logHas(L"FuncBase::executeOnWinlogon runAsSystemOnWinlogonDesktopByLauncher fail, AppPath=" +
                       userRec.exe()));
    Sleep(500);
    EXPECT_TRUE(userRec.runs().empty());
    // The console user may start it.
    EXPECT_TRUE(plain.executeOnNormal());
    EXPECT_EQ(userRec.waitRuns(1).size(), 1u);
}

TEST_F(FunctionsTest, FnRaisesAndLowersOnlyItsEnvironmentsFlag)
{
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    Func0003Fn fn;
    fn.onBtnEvent(0, 1);
    EXPECT_TRUE(we.getFnEnableFlag(0));
    EXPECT_FALSE(we.getFnEnableFlag(1));
    // The logon screen came up before the release: only its flag is cleared.
    fn.onBtnEvent(1, 0);
    EXPECT_TRUE(we.getFnEnableFlag(0));
    EXPECT_FALSE(we.getFnEnableFlag(1));
    // Two Fn buttons: the first release ends the layer.
    fn.onBtnEvent(0, 1);
    fn.onBtnEvent(0, 0);
    EXPECT_FALSE(we.getFnEnableFlag(0));
    fn.onBtnEvent(2, 1);
    EXPECT_FALSE(we.getFnEnableFlag(0) || we.getFnEnableFlag(1) || we.getFnEnableFlag(2));
}

// Each press gets its own three sightings, whatever an earlier press left:
// steps R raise, L lower, "." one look of the reset thread; after each look
// the flag reads as the next character of AFTER_LOOKS.
TEST_F(FunctionsTest, ResetLowersAFlagAtTheThirdSightingOfItsOwnPress)
{
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    struct Case {
        const char* what;
        const char* steps;
        const char* afterLooks;
    };
    const Case cases[] = {
        {"held: lowered at the third look", "R...", "110"},
        {"a tap seen once, then a held press", "R.L.R...", "10110"},
        {"let go and pressed again between two looks", "R.LR...", "1110"},
        {"a second press while still raised", "R..R...", "11110"},
        {"read clear twice, then held", "..R...", "00110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        we.setFnEnableFlag(0, false);
        CWorkEnvironment::FlagWatch watch[2];
        std::string seen;
        for (const char* s = c.steps; *s != '\0'; ++s) {
            if (*s == 'R' || *s == 'L') {
                we.setFnEnableFlag(0, *s == 'R');
                continue;
            }
            we.checkFnEnableFlags(watch);
            seen += we.getFnEnableFlag(0) ? '1' : '0';
        }
        EXPECT_EQ(seen, c.afterLooks);
    }
    // Each flag counts on its own.
    CWorkEnvironment::FlagWatch watch[2];
    we.setFnEnableFlag(0, true);
    we.checkFnEnableFlags(watch);
    we.setFnEnableFlag(1, true);
    we.checkFnEnableFlags(watch);
    we.checkFnEnableFlags(watch);
    EXPECT_FALSE(we.getFnEnableFlag(0));
    EXPECT_TRUE(we.getFnEnableFlag(1)); // seen twice only
    we.checkFnEnableFlags(watch);
    EXPECT_FALSE(we.getFnEnableFlag(1));

    // The thread itself, and UnInit ending it.
    ASSERT_TRUE(we.Init());
    we.setFnEnableFlag(0, true);
    EXPECT_TRUE(kh_test::waitFor([&] { return !we.getFnEnableFlag(0); }, 5000));
    we.setFnEnableFlag(1, true);
    we.UnInit();
    EXPECT_FALSE(we.getFnEnableFlag(1));
    we.UnInit(); // again, with no thread
}

} // namespace

// A function that holds the manager's mutex until released, as one waiting
// for a program that does not end; it records the controls that reach it,
// with the display state of a power-setting record.
class BlockingFunc : public FuncBase {
public:
    explicit BlockingFunc(HANDLE release) : m_release(release) {}
    void onBtnEvent(DWORD, DWORD) override { WaitForSingleObject(m_release, INFINITE); }
    void onServiceContrlEvent(DWORD control, DWORD type, LPVOID data, LPVOID) override
    {
        std::string seen = std::to_string(control) + "/" + std::to_string(type);
        if (control == SERVICE_CONTROL_POWEREVENT && type == PBT_POWERSETTINGCHANGE && data != nullptr) {
            DWORD state = 0;
            memcpy(&state, static_cast<const POWERBROADCAST_SETTING*>(data)->Data, sizeof state);
            seen += "/" + std::to_string(state);
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_seen.push_back(seen);
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }

private:
    HANDLE m_release;
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};
class BlockingMgr : public FuncMgr {
public:
    explicit BlockingMgr(HANDLE release) : m_release(release) {}
    BlockingFunc* blocking = nullptr;

protected:
    FuncBase* createFunc(DWORD code) override
    {
        if (code != 0x01)
            return FuncMgr::createFunc(code);
        blocking = new BlockingFunc(m_release);
        return blocking;
    }

private:
    HANDLE m_release;
};

// Controls that come while a function holds the manager never block the
// handler for long, and are not lost: each reaches the functions when the
// running one ends, in order, a repeat merged into one.
TEST_F(FunctionsTest, ControlsBehindABusyFunctionAreDeliveredWhenItEnds)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::unique_ptr<FuncData>> functions;
    functions.push_back(makeFuncData(1, 0x01, L"BlockingFunctionOfTheControlTest"));
    BlockingMgr mgr(release);
    ASSERT_TRUE(mgr.init(L"1", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    ASSERT_NE(mgr.blocking, nullptr);
    mgr.setControlWaitForTest(200);

    struct Press {
        BlockingMgr* mgr;
        FuncData record;
    } press = {&mgr, *functions[0]};
    HANDLE worker = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        Press* pr = static_cast<Press*>(p);
        pr->mgr->onBtnEvent(pr->record, 0, 0);
        return 0;
    }, &press, 0, nullptr);
    // The press holds the mutex once it logged itself.
    ASSERT_TRUE(kh_test::waitFor([&] { return logHas(L"Name=BlockingFunctionOfTheControlTest"); }, 10000));

    ULONGLONG start = GetTickCount64();
    kh_test::sendDisplayState(mgr, 0);
    mgr.onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, nullptr, nullptr);
    mgr.onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, nullptr, nullptr);
    kh_test::sendDisplayState(mgr, 1);
    EXPECT_LT(GetTickCount64() - start, 10000u) << "the handler gave up waiting each time";
    EXPECT_TRUE(mgr.blocking->seen().empty());
    EXPECT_TRUE(logHas(L"FuncMgr::onServiceContrlEvent busy, dwControl=14"));

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(mgr.blocking->seen(), (std::vector<std::string>{"13/32787/0", "14/5", "13/32787/1"}));

    // Once the function is free, controls reach it at once; a stop waits its turn.
    mgr.onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_UNLOCK, nullptr, nullptr);
    mgr.onServiceContrlEvent(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    EXPECT_EQ(mgr.blocking->seen(),
              (std::vector<std::string>{"13/32787/0", "14/5", "13/32787/1", "14/8", "1/0"}));
    mgr.unInit();
    CloseHandle(worker);
    CloseHandle(release);
}
