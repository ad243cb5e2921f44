// Button dispatch: the record per work environment and Fn layer, the logon
// screen through the "logonui.exe" stand-in, the system-account gate for a
// user's assignment, and the lock order under concurrent events.
#include "ButtonsFixture.h"
#include "CWorkEnvironment.h"
#include "Device.h"
#include "FileSecurity.h"
#include "FuncMgr.h"
#include "SystemStartPolicy.h"
#include "ServiceStopping.h"

#include <atomic>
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
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
        ButtonsFixture::TearDown();
    }
    SimulatedFileSecurity m_security;
    void start()
    {
        clearServiceStopping(); // as every start-up does; the last test's clean-up set it
        copyFixedText(m_info.modelName, L"QM-T10");
        gDevice = DeviceFactory().create(&m_info);
        ASSERT_TRUE(gDevice->init());
        gFuncMgr = new FuncMgr();
        const CQMXml& xml = CQMXml::getInstance();
        ASSERT_TRUE(gFuncMgr->init(L"3,6", L"6", L"6", xml.m_functions));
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
    release(0); // Fn let go before the other button
    EXPECT_FALSE(CWorkEnvironment::getInstance().getFnEnableFlag(0));
    release(1);
    EXPECT_EQ(normal.waitRuns(2).size(), 2u);
    EXPECT_EQ(fn.runs().size(), 1u);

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
