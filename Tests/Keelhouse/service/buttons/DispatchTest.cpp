// Button dispatch: the record per work environment and Fn layer, the logon
// screen through the "logonui.exe" stand-in and the session-change notices,
// a release that goes where its press went, the system-account gate for a
// user's assignment, and the lock order under concurrent events.
#include "ButtonsFixture.h"
#include "CHVButtonEvent.h"
#include "CWorkEnvironment.h"
#include "Device.h"
#include "FileSecurity.h"
#include "FuncMgr.h"
#include "ServiceHost.h"
#include "SystemStartPolicy.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

#include <wtsapi32.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cstdio>
#include <thread>

using kh_buttons_test::Record;
using kh_buttons_test::RecorderCopy;
using kh_buttons_test::seesOnly;
using kh_test::binDir;

namespace {

class DispatchTest : public kh_buttons_test::ButtonsFixture {
protected:
    void SetUp() override
    {
        ButtonsFixture::SetUp();
        addFunction(3, 0x03, L"Fn");
        addFunction(6, 0x06, L"Program");
        addButton(1, 0, 3, 6, 6);  // Fn on the desktop; a program elsewhere
        addButton(2, 1, 6, 6, 6);  // gets its programs from the registry
        addButton(3, 2, 6, 6, 6);  // starts nothing
        DeviceButton& dedicated = addButton(4, 3, 6, 6, 6);
        dedicated.Dedicated = 3;
        dedicated.EcAddress = 0x35;
        dedicated.BitNumber = 2;
        setFileSecurityPortForTest(&m_security);
    }
    void TearDown() override
    {
        // The log's tail tells what the dispatch did before the failure.
        if (HasFailure()) {
            std::wstring log = newLog();
            size_t from = log.size() > 6000 ? log.find(L'\n', log.size() - 6000) + 1 : 0;
            printf("--- tail of the debug log ---\n%s--- end of the debug log ---\n",
                   kh_test::utf8(log.substr(from)).c_str());
        }
        GloabUnInit();
        CQMXml& xml = CQMXml::getInstance();
        xml.m_normalFunctionIds.clear();
        xml.m_winLogonFunctionIds.clear();
        xml.m_fnFunctionIds.clear();
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
        ButtonsFixture::TearDown();
    }
    SimulatedFileSecurity m_security;
    void start(const wchar_t* normalIds = L"3,6", const wchar_t* otherIds = L"6")
    {
        clearServiceStopping(); // as every start-up does; the last test's clean-up set it
        // The device's lists: the functions objects exist for, and what the
        // start and a refresh may give.
        CQMXml& xml = CQMXml::getInstance();
        xml.m_normalFunctionIds = normalIds;
        xml.m_winLogonFunctionIds = otherIds;
        xml.m_fnFunctionIds = otherIds;
        copyFixedText(m_info.modelName, L"QM-T10");
        const DeviceFileTrust administratorsFile(L"C:\\svc\\Quillmark.xml", L"");
        gDevice = DeviceFactory().create(&m_info, administratorsFile);
        ASSERT_TRUE(gDevice->init());
        gFuncMgr = new FuncMgr();
        ASSERT_TRUE(gFuncMgr->init(xml.m_normalFunctionIds, xml.m_winLogonFunctionIds, xml.m_fnFunctionIds,
                                   xml.m_functions, administratorsFile));
    }
    static DWORD scannerTrigger()
    {
        s_sim.lock();
        DWORD v = s_sim.shared()->scannerTrigger;
        s_sim.unlock();
        return v;
    }
    static void press(DWORD bit) { btnEventCallBack(bit, 1, nullptr); }
    static void release(DWORD bit) { btnEventCallBack(bit, 0, nullptr); }
    static void click(DWORD bit)
    {
        press(bit);
        release(bit);
    }
    DeviceInfo m_info;
};

TEST_F(DispatchTest, NormalDesktopRunsTheNormalRecordOrTheFnLayer)
{
    RecorderCopy normal(binDir(), L"DsN"), fn(binDir(), L"DsF");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x06, L"N", normal.exe(), L"/normal a/b");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Fn", 2, 0x06, L"F", fn.exe(), L"");
    start();
    ASSERT_EQ(CWorkEnvironment::getInstance().getWorkEnvironmentType(), 0u);

    click(1);
    ASSERT_EQ(normal.waitRuns(1).size(), 1u);
    EXPECT_TRUE(seesOnly(normal.runs()[0], normal.exe(), L"/normal a/b")) << normal.runs()[0]["commandline"];
    EXPECT_EQ(normal.runs()[0]["desktop"], "winsta0\\default");

    press(0); // Fn held
    click(1);
    ASSERT_EQ(fn.waitRuns(1).size(), 1u);
    press(1);
    release(0); // Fn let go before the other button: its release still goes to the Fn record
    EXPECT_FALSE(CWorkEnvironment::getInstance().getFnEnableFlag(0));
    release(1);
    EXPECT_EQ(fn.waitRuns(2).size(), 2u);
    EXPECT_EQ(normal.runs().size(), 1u);
    click(1); // the layer is off now
    EXPECT_EQ(normal.waitRuns(2).size(), 2u);

    // The Fn button is never redirected to its own Fn record (a program here).
    CWorkEnvironment::getInstance().setFnEnableFlag(0, true);
    click(0);
    EXPECT_FALSE(CWorkEnvironment::getInstance().getFnEnableFlag(0));

    // A status bit without a button reaches no function.
    size_t mark = newLog().size();
    click(7);
    std::wstring after = newLog().substr(mark);
    EXPECT_NE(after.find(L"Device::onBtnEvent fail"), std::wstring::npos);
    EXPECT_EQ(after.find(L"FuncMgr::onBtnEvent"), std::wstring::npos);
}

TEST_F(DispatchTest, LogonScreenRunsTheWinlogonRecordButNoUserProgramAsSystem)
{
    RecorderCopy winlogon(binDir(), L"DsW"), fnLayer(binDir(), L"DsL");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", 2, 0x06, L"W", winlogon.exe(), L"/wl x");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Fn", 2, 0x06, L"L", fnLayer.exe(), L"/layer");
    // The administrator's pairs, in a folder only administrators may change.
    SystemStartPolicy::setAdminPairs({{0x06, winlogon.exe(), L"/wl x"}, {0x06, fnLayer.exe(), L"/layer"}});
    start();
    kh_buttons_test::LogonScreen logon;
    ASSERT_TRUE(logon.up());
    ASSERT_EQ(CWorkEnvironment::getInstance().getWorkEnvironmentType(), 1u);

    click(1);
    std::vector<Record> runs = winlogon.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(seesOnly(runs[0], winlogon.exe(), L"/wl x")) << runs[0]["commandline"];
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\winlogon");

    // The Fn layer on the logon screen follows that environment's flag only:
    // the desktop's flag does not redirect it, its own does.
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    we.setFnEnableFlag(0, true);
    click(1);
    EXPECT_EQ(winlogon.waitRuns(2).size(), 2u);
    we.setFnEnableFlag(0, false);
    we.setFnEnableFlag(1, true);
    click(1);
    we.setFnEnableFlag(1, false);
    runs = fnLayer.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(seesOnly(runs[0], fnLayer.exe(), L"/layer")) << runs[0]["commandline"];
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\winlogon");

    // A user's own assignment naming a program outside the administrator's places.
    kh_test::ScratchDir userDir(L"userapp");
    RecorderCopy mine(userDir.path(), L"DsU");
    copyFixedText(gQMSettings.settingBased, L"User");
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Winlogon", 2, 0x06, L"Mine", mine.exe(), L"/evil");
    gDevice->onFreshBtnFunctionsEvent();
    click(1);
    EXPECT_TRUE(logHas(L"SystemStartPolicy refused " + mine.exe() +
                       L": not a program the administrator configured for this function"));
    EXPECT_TRUE(logHas(L"FuncBase::executeOnWinlogon runAsSystemOnWinlogonDesktopByLauncher fail, AppPath=" +
                       mine.exe()));
    Sleep(1000);
    EXPECT_TRUE(mine.runs().empty());
    EXPECT_EQ(winlogon.runs().size(), 2u);
    EXPECT_EQ(fnLayer.runs().size(), 1u);
}

// The logon-screen rule without a process walk per event: "logonui.exe" is
// seen once it runs and, being watched, gone the moment it ends.
TEST_F(DispatchTest, LogonScreenFollowsLogonUiWithoutAWalkPerEvent)
{
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 0; }, LOGON_RECHECK_MS + 5000));
    LONG walks = we.processWalkCount();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(we.getWorkEnvironmentType(), 0u);
    EXPECT_LE(we.processWalkCount() - walks, 1);
    {
        kh_buttons_test::LogonScreen logon;
        ASSERT_TRUE(logon.up());
        ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 1; }, LOGON_RECHECK_MS + 5000));
        walks = we.processWalkCount();
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(we.getWorkEnvironmentType(), 1u);
        EXPECT_EQ(we.processWalkCount(), walks);
    } // ends the stand-in and waits for it
    EXPECT_EQ(we.getWorkEnvironmentType(), 0u);
}

// A release reaches the function object, record and environment that its
// press reached, whatever happened between, so that a function acting on
// both events is let go: the hot key's keys come up, the scanner's trigger
// goes off. Button 2 (status bit 1) carries the function; button 1 is Fn.
TEST_F(DispatchTest, ReleaseGoesWhereItsPressWent)
{
    addFunction(12, 0x0C, L"Hot Key");
    addFunction(13, 0x0D, L"Scanner");
    RecorderCopy tool(binDir(), L"DsK");
    const std::wstring keys = L"17,0,0,0,67,1,1"; // key-down on press, key-up on release
    SystemStartPolicy::setAdminPairs({{0x0C, tool.exe(), keys}});
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    std::unique_ptr<kh_buttons_test::LogonScreen> logon;
    auto logonUp = [&] {
        logon.reset(new kh_buttons_test::LogonScreen());
        ASSERT_TRUE(logon->up());
        ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 1; }, LOGON_RECHECK_MS + 5000));
    };
    auto logonGone = [&] {
        logon.reset();
        ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 0; }, LOGON_RECHECK_MS + 5000));
    };
    auto refreshTo = [&](DWORD code, const std::wstring& path, const std::wstring& param) {
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, code, L"Refreshed", path, param);
        gDevice->onFreshBtnFunctionsEvent();
    };
    enum Function { HotKey, Scanner };
    struct Case {
        const char* what;
        Function function;
        const wchar_t* env; // whose record of button 2 the press takes
        std::function<void()> before, between, after;
    };
    const Case cases[] = {
        {"the Fn layer lowers itself while both buttons are held", HotKey, L"Fn", [&] { press(0); },
         [&] { ASSERT_TRUE(kh_test::waitFor([&] { return !we.getFnEnableFlag(0); }, 5000)); },
         [&] { release(0); }},
        {"the logon screen appears", Scanner, L"Normal", [] {}, logonUp, logonGone},
        {"the logon screen goes away", Scanner, L"Winlogon", logonUp, logonGone, [] {}},
        {"a refresh gives the button other keys", HotKey, L"Normal", [] {},
         [&] { refreshTo(0x0C, tool.exe(), L"18,0,0,0,65,1,1"); }, [] {}},
        {"a refresh gives the button another function", Scanner, L"Normal", [] {},
         [&] { refreshTo(0x06, L"", L""); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        if (c.function == HotKey)
            writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", c.env, 2, 0x0C, L"Keys", tool.exe(), keys);
        else
            writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", c.env, 2, 0x0D, L"Scan", L"", L"0,14,0,3");
        start(L"3,6,12,13", L"6,12,13");
        ASSERT_TRUE(we.Init()); // the Fn layer lowers itself
        size_t runs = tool.runs().size();

        c.before();
        press(1);
        if (c.function == HotKey) {
            ASSERT_EQ(tool.waitRuns(runs + 1).size(), runs + 1);
            EXPECT_EQ(tool.runs()[runs]["commandline"], "17,0,0,0,67,0");
        } else {
            EXPECT_EQ(scannerTrigger(), 1u);
        }
        c.between();
        release(1);
        if (c.function == HotKey) {
            std::vector<Record> all = tool.waitRuns(runs + 2);
            if (all.size() < runs + 2)
                ADD_FAILURE() << "no key-up";
            else
                EXPECT_EQ(all[runs + 1]["commandline"], "17,0,0,0,67,1") << "the keys pressed come up";
        } else {
            EXPECT_EQ(scannerTrigger(), 0u);
        }
        c.after();
        GloabUnInit();
    }
    // After a refresh the next press takes the new record.
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x0C, L"Keys", tool.exe(), keys);
    start(L"3,6,12,13");
    refreshTo(0x0C, tool.exe(), L"18,0,0,0,65,1,1");
    size_t runs = tool.runs().size();
    click(1);
    std::vector<Record> all = tool.waitRuns(runs + 2);
    ASSERT_EQ(all.size(), runs + 2);
    EXPECT_EQ(all[runs]["commandline"], "18,0,0,0,65,0");
    EXPECT_EQ(all[runs + 1]["commandline"], "18,0,0,0,65,1");
}

// A stop lets go of what is held before the functions end: the scanner's
// trigger goes off before the scanner is closed, and the hot key's keys come
// up although a stopping service starts no program otherwise. A key-up tool
// that never ends holds the stop back no longer than the program wait bound.
TEST_F(DispatchTest, StopReleasesWhatIsHeldBeforeTheFunctionsEnd)
{
    addFunction(12, 0x0C, L"Hot Key");
    addFunction(13, 0x0D, L"Scanner");
    RecorderCopy tool(binDir(), L"DsT");
    SystemStartPolicy::setAdminPairs({{0x0C, tool.exe(), L"17,0,0,0,67,1,1"}});
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x0D, L"Scan", L"", L"0,14,0,3");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 3, 0x0C, L"Keys", tool.exe(), L"17,0,0,0,67,1,1");
    start(L"3,6,12,13");
    press(1);
    ASSERT_EQ(scannerTrigger(), 1u);
    press(2);
    ASSERT_EQ(tool.waitRuns(1).size(), 1u);
    GloabUnInit();
    std::vector<std::string> journal = s_sim.journalLines();
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < journal.size(); ++i)
            if (journal[i].compare(0, prefix.size(), prefix) == 0)
                return static_cast<int>(i);
        return -1;
    };
    int off = at("HvnApi_BarcodeScanner_Trigger(0)");
    EXPECT_GE(off, 0) << "the trigger was never let go";
    EXPECT_LT(off, at("HvnApi_BarcodeScanner_Close"));
    EXPECT_TRUE(logHas(L"releaseHeldButtons btnEventIndex=1 weType=0 Name:Scan FunctionCode=0x000d"));
    std::vector<Record> runs = tool.waitRuns(2);
    if (runs.size() < 2)
        ADD_FAILURE() << "no key-up";
    else
        EXPECT_EQ(runs[1]["commandline"], "17,0,0,0,67,1");

    // Nothing is left held for the next start.
    start(L"3,6,12,13");
    size_t mark = newLog().size();
    release(1);
    EXPECT_EQ(newLog().substr(mark).find(L"goes where its press went"), std::wstring::npos);

    // A key-up tool that never ends.
    press(2);
    ASSERT_EQ(tool.waitRuns(3).size(), 3u);
    tool.setDelayMs(PROGRAM_WAIT_BOUND_MS + 5000);
    ULONGLONG t0 = GetTickCount64();
    GloabUnInit();
    EXPECT_LT(GetTickCount64() - t0, PROGRAM_WAIT_BOUND_MS + 3000u);
    EXPECT_TRUE(logHas(L"releaseHeldButtons releases not done after"));
    runs = tool.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[3]["commandline"], "17,0,0,0,67,1");
    EXPECT_EQ(tool.waitRuns(4, 30000).size(), 4u); // it ends on its own; then its files can go
}

BOOL WINAPI noReport(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS)
{
    return TRUE;
}

bool builtByTest()
{
    return true;
}

// Runs the service host in process over the objects a test built, so that
// controls go through the real control handler and its forwarding (Wine
// never sends a session change to a service).
class HostedService {
public:
    HostedService()
    {
        static int serial = 0;
        resetServiceHostForTest((L"KhDispatch_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(++serial)).c_str());
        ServiceHostSeams& s = serviceHostSeams();
        m_saved = s;
        s.reportStatus = noReport;
        s.globalInit = builtByTest;
        s.pollMs = 20;
        m_thread = std::thread([] { ServiceStart(); });
    }
    ~HostedService()
    {
        ServiceCtrlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
        m_thread.join();
        serviceHostSeams() = m_saved;
    }
    bool running() const
    {
        return kh_test::waitFor([] { return g_ServiceStatus.dwCurrentState == SERVICE_RUNNING; }, 10000);
    }
    HostedService(const HostedService&) = delete;
    HostedService& operator=(const HostedService&) = delete;

private:
    ServiceHostSeams m_saved{};
    std::thread m_thread;
};

// The input desktop tells nothing here (and on Windows the service's own one
// stays in session 0): with the fallback period made long, only the session
// change notice through the control handler makes the work environment look
// again, at once.
TEST_F(DispatchTest, SessionChangeNoticeEndsTheBlindSpotAfterTheLogonScreenAppears)
{
    RecorderCopy winlogon(binDir(), L"DsS");
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", 2, 0x06, L"W", winlogon.exe(), L"/wl");
    SystemStartPolicy::setAdminPairs({{0x06, winlogon.exe(), L"/wl"}});
    start();
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    we.setRecheckMsForTest(600000);
    struct Reset {
        ~Reset() { CWorkEnvironment::getInstance().setRecheckMsForTest(0); }
    } reset;
    ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 0; }, LOGON_RECHECK_MS + 5000));
    HostedService host;
    ASSERT_TRUE(host.running());

    const struct {
        const char* what;
        DWORD event;
    } notices[] = {{"lock", WTS_SESSION_LOCK}, {"logoff", WTS_SESSION_LOGOFF}, {"unlock", WTS_SESSION_UNLOCK},
                   {"logon", WTS_SESSION_LOGON}};
    size_t started = 0;
    for (const auto& n : notices) {
        SCOPED_TRACE(n.what);
        ASSERT_EQ(we.getWorkEnvironmentType(), 0u); // looked: nothing, and trusted for long
        {
            kh_buttons_test::LogonScreen logon;
            ASSERT_TRUE(kh_test::waitFor(kh_buttons_test::logonUiRuns, 10000));
            EXPECT_EQ(we.getWorkEnvironmentType(), 0u) << "no notice yet: the last look still stands";
            ServiceCtrlHandler(SERVICE_CONTROL_SESSIONCHANGE, n.event, nullptr, nullptr);
            click(1);
            EXPECT_EQ(winlogon.waitRuns(++started).size(), started) << "the press ran the desktop record";
            EXPECT_EQ(we.getWorkEnvironmentType(), 1u);
        }
        EXPECT_EQ(we.getWorkEnvironmentType(), 0u); // the watched logonui.exe ended
    }

    // A notice that comes before logonui.exe: the looks after it are not
    // trusted for the period, so its start a moment later is seen.
    ServiceCtrlHandler(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOCK, nullptr, nullptr);
    EXPECT_EQ(we.getWorkEnvironmentType(), 0u);
    kh_buttons_test::LogonScreen logon;
    ASSERT_TRUE(kh_test::waitFor(kh_buttons_test::logonUiRuns, 10000));
    EXPECT_EQ(we.getWorkEnvironmentType(), 1u);
}

// Only the system folder's "logonui.exe" is the logon screen: one started
// from anywhere else (a user's copy) leaves the desktop in force.
TEST_F(DispatchTest, OnlyTheSystemFoldersLogonUiIsTheLogonScreen)
{
    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    ASSERT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 0; }, LOGON_RECHECK_MS + 5000));
    {
        kh_test::ScratchDir userDir(L"userlogonui");
        kh_buttons_test::LogonScreen elsewhere(userDir.path());
        ASSERT_TRUE(elsewhere.up());
        // Three fresh looks at the process list, each one answering the desktop.
        bool logonSeen = false;
        for (int i = 0; i < 3; ++i) {
            LONG walks = we.processWalkCount();
            ASSERT_TRUE(kh_test::waitFor(
                [&] {
                    logonSeen = logonSeen || we.getWorkEnvironmentType() != 0;
                    return we.processWalkCount() > walks;
                },
                LOGON_RECHECK_MS + 5000));
        }
        EXPECT_FALSE(logonSeen);
    }
    kh_buttons_test::LogonScreen logon;
    ASSERT_TRUE(logon.up());
    EXPECT_TRUE(kh_test::waitFor([&] { return we.getWorkEnvironmentType() == 1; }, LOGON_RECHECK_MS + 5000));
}

// A stop takes no new press. Ten quick clicks of a hot key whose key-down
// tool lives long: the first press holds the event thread in its wait, the
// other 19 words queue up. Once the stop has begun through the control
// handler, no queued word is taken (one line counts them), and the press
// held at the stop gets its key-up as before.
TEST_F(DispatchTest, StopTakesNoQueuedWordAndCountsThem)
{
    addFunction(12, 0x0C, L"Hot Key");
    RecorderCopy tool(binDir(), L"DsQ");
    const std::wstring keys = L"17,0,0,0,67,1,1";
    SystemStartPolicy::setAdminPairs({{0x0C, tool.exe(), keys}});
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x0C, L"Keys", tool.exe(), keys);
    start(L"3,6,12");
    tool.setDelayMs(PROGRAM_WAIT_BOUND_MS + 3000);
    size_t mark = 0;
    {
        HostedService host;
        ASSERT_TRUE(host.running());
        gHVButtonEvent = new CHVButtonEvent();
        gHVButtonEvent->setDispatch(btnEventCallBack, gDevice);
        ASSERT_TRUE(gHVButtonEvent->init());
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(s_sim.pushStatus(0x2));
            ASSERT_TRUE(s_sim.pushStatus(0x0));
        }
        auto libraryQueue = [] {
            s_sim.lock();
            DWORD n = s_sim.shared()->queueHead - s_sim.shared()->queueTail;
            s_sim.unlock();
            return n;
        };
        ASSERT_TRUE(kh_test::waitFor([&] { return !tool.runs().empty() && libraryQueue() == 0; }, 10000))
            << "the first key-down never started, or the words stayed with the library (" << libraryQueue() << ")";
        tool.setDelayMs(0); // the key-up at the stop ends at once
        mark = newLog().size();
    } // the control handler's stop
    std::wstring after = newLog().substr(mark);
    EXPECT_EQ(after.find(L"Device::onBtnEvent"), std::wstring::npos) << "a queued word was taken after the stop began";
    EXPECT_NE(after.find(L"CHVButtonEvent::unInit 19 status words left unread at the stop"), std::wstring::npos);
    EXPECT_NE(after.find(L"releaseHeldButtons btnEventIndex=1 weType=0 Name:Keys"), std::wstring::npos);
    std::vector<Record> runs = tool.waitRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["commandline"], "17,0,0,0,67,0");
    EXPECT_EQ(runs[1]["commandline"], "17,0,0,0,67,1") << "the key-up of the press held at the stop";
    // The long key-down run ends on its own; then its files can go.
    const std::wstring name = tool.exe().substr(tool.exe().find_last_of(L'\\') + 1);
    EXPECT_TRUE(kh_test::waitFor([&] { return !kh_buttons_test::programRuns(name); }, PROGRAM_WAIT_BOUND_MS + 20000));
}

TEST_F(DispatchTest, PressesRefreshAndSessionChangesTogetherDoNotDeadlock)
{
    start();
    ASSERT_TRUE(CWorkEnvironment::getInstance().Init());
    std::atomic<bool> stop(false);
    std::atomic<int> rounds[3] = {};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { // button event thread
        for (DWORD i = 0; !stop; ++i) {
            btnEventCallBack(i % 2 == 0 ? 0 : 2, (i / 2) % 2 == 0 ? 1 : 0, nullptr);
            ++rounds[0];
        }
    });
    threads.emplace_back([&] { // configuration listener
        while (!stop) {
            gDevice->onFreshBtnFunctionsEvent();
            gFuncMgr->onFreshBtnFunctionsEvent();
            ++rounds[1];
        }
    });
    threads.emplace_back([&] { // service control handler
        while (!stop) {
            GloabForwardServiceControl(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
            GloabForwardServiceControl(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, nullptr, nullptr);
            ++rounds[2];
        }
    });
    Sleep(2000);
    stop = true;
    // A deadlock leaves a thread hanging: give them ample time, then report.
    std::atomic<int> joined(0);
    std::thread joiner([&] {
        for (std::thread& t : threads) {
            t.join();
            ++joined;
        }
    });
    bool ended = kh_test::waitFor([&] { return joined == 3; }, 60000);
    ASSERT_TRUE(ended) << "deadlock: " << joined << " of 3 threads ended";
    joiner.join();
    for (auto& r : rounds)
        EXPECT_GT(r.load(), 0);
}

} // namespace
