#include "HvnDevcon.h"
#include "QMRecords.h"
#include "SightboxToolHelper.h"
#include "FileSecurity.h"
#include "StandinTools.h"
#include "SystemStartPolicy.h"
#include "TouchTestLog.h"

#include <gtest/gtest.h>

#include <thread>

using touch_test::ToolFolder;

namespace {

touch_test::DebugLog& debugLog()
{
    static touch_test::DebugLog log;
    return log;
}

struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

// Sets STOP after MS milliseconds.
std::thread stopAfter(HANDLE stop, DWORD ms)
{
    return std::thread([stop, ms] {
        Sleep(ms);
        SetEvent(stop);
    });
}

// devcon runs with the service's token: Wine makes every file's security
// up, so it is read from the simulation (every file as an administrator
// installed it).
class Helpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        debugLog().mark();
        setFileSecurityPortForTest(&security);
    }
    void TearDown() override { setFileSecurityPortForTest(nullptr); }
    SimulatedFileSecurity security;
};

} // namespace

// The status is read from the device console's words as the result file holds them.
TEST_F(Helpers, DevconStatusComesFromTheFirstLineThatNamesAState)
{
    // The device console prints devcon.answer.txt as it stands.
    ToolFolder tools({L"devcon.exe"});
    struct Case {
        const char* output;
        int status;
    };
    const Case cases[] = {
        {"ROOT\\TOUCH\\0001\r\n    Name: Touch\r\n    Driver is running.\r\n1 matching device(s) found.\r\n", 1},
        {"ROOT\\TOUCH\\0001\r\n    Device is disabled.\r\n", 2},
        {"ROOT\\TOUCH\\0001\r\n    Device is currently stopped.\r\n", 0},
        {"No matching devices found.\r\n", 0},
        {"disabled, but running\r\n", 1},
        {"now disabled\r\nrunning again\r\n", 2},
        {"Driver is Running.\r\nDevice is DISABLED.\r\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        tools.write(L"devcon.answer.txt", c.output);
        EXPECT_EQ(HvnDevcon::getStatus(tools.file(L"devcon.exe"), L"ROOT\\TOUCH\\0001", tools.path()), c.status);
        EXPECT_EQ(kh_test::readFileBytes(tools.file(L"__qm_devcon_status_result.txt")), c.output);
    }
}

TEST_F(Helpers, DevconSwitchesADeviceAndRefusesWhatItCannotQuote)
{
    ToolFolder tools({L"devcon.exe"});
    tools.write(L"devcon.devices.txt", "HID\\VID_0EEF&PID_C001&MI_00=running\r\n");
    const std::wstring devcon = tools.file(L"devcon.exe");
    const std::wstring id = L"HID\\VID_0EEF&PID_C001&MI_00";
    EXPECT_EQ(HvnDevcon::getStatus(devcon, id, tools.path()), DEVCON_STATUS_RUNNING);
    EXPECT_TRUE(HvnDevcon::setEnable(devcon, id, false));
    EXPECT_EQ(HvnDevcon::getStatus(devcon, id, tools.path()), DEVCON_STATUS_DISABLED);
    EXPECT_TRUE(HvnDevcon::setEnable(devcon, id, true));
    EXPECT_EQ(HvnDevcon::getStatus(devcon, id, tools.path()), DEVCON_STATUS_RUNNING);
    EXPECT_EQ(HvnDevcon::getStatus(devcon, L"USB\\UNKNOWN", tools.path()), DEVCON_STATUS_NOT_FOUND);
    // devcon that ran and failed (exit code 1: no such device) switched nothing.
    EXPECT_FALSE(HvnDevcon::setEnable(devcon, L"USB\\UNKNOWN", true));

    auto calls = tools.calls(L"devcon");
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[1]["verb"], "disable");
    EXPECT_EQ(calls[1]["id"], toolrecord::toUtf8(id));
    EXPECT_EQ(calls[2]["verb"], "status");

    // devcon runs as the system account. No shell reads an id, so "&",
    // "%" and "!" are plain text; an id that would change devcon's arguments
    // or reach every device never gets to it, nor does a devcon that is a script.
    tools.write(L"devcon.devices.txt", "A&B %PATH% !X!=running\r\n");
    EXPECT_EQ(HvnDevcon::getStatus(devcon, L"A&B %PATH% !X!", tools.path()), DEVCON_STATUS_RUNNING);
    auto last = tools.calls(L"devcon").back();
    EXPECT_EQ(last["id"], "A&B %PATH% !X!");
    // A trailing backslash stays inside the id's quotes.
    EXPECT_EQ(HvnDevcon::getStatus(devcon, L"HID\\X\\", tools.path()), DEVCON_STATUS_NOT_FOUND);
    EXPECT_EQ(tools.calls(L"devcon").back()["id"], "HID\\X\\");
    const wchar_t* refused[] = {L"X\" & echo hacked > \"x.txt", L"*", L"HID\\*", L"HID\\VID_?", L"@ROOT\\X",
                                L"=HIDClass", L"A\nB", L""};
    for (const wchar_t* id : refused) {
        SCOPED_TRACE(toolrecord::toUtf8(id));
        EXPECT_EQ(HvnDevcon::getStatus(devcon, id, tools.path()), DEVCON_STATUS_NOT_FOUND);
        EXPECT_FALSE(HvnDevcon::setEnable(devcon, id, false));
    }
    tools.write(L"fakecon.cmd", "@echo running\r\n");
    EXPECT_FALSE(HvnDevcon::setEnable(tools.file(L"fakecon.cmd"), id, true));
    EXPECT_EQ(tools.calls(L"devcon").size(), 9u);
    EXPECT_FALSE(kh_test::fileExists(tools.file(L"x.txt")));
    // The shell form, still there for callers, refuses what cmd would expand.
    EXPECT_FALSE(HvnDevcon::systemCmd(L"echo %PATH%"));
    EXPECT_FALSE(HvnDevcon::systemCmd(L"echo !X!"));
}

// A devcon run that never ends gives way when the service stops.
TEST_F(Helpers, DevconRunEndsWhenTheServiceStops)
{
    ToolFolder tools({L"devcon.exe"});
    tools.write(L"devcon.devices.txt", "ROOT\\TOUCH=running\r\n");
    tools.write(L"devcon.settings.txt", "hang=1\r\n");
    Event stop;
    std::thread stopper = stopAfter(stop.h, 300);
    EXPECT_EQ(HvnDevcon::getStatus(tools.file(L"devcon.exe"), L"ROOT\\TOUCH", tools.path(), stop.h),
              DEVCON_STATUS_NOT_FOUND);
    stopper.join();
    EXPECT_TRUE(debugLog().hasPrefix(L"HvnDevcon::runDevcon  HvnProccess::create fail, command:\"" +
                                     tools.file(L"devcon.exe") + L"\" status"));
    EXPECT_FALSE(HvnDevcon::setEnable(tools.file(L"devcon.exe"), L"ROOT\\TOUCH", false, stop.h));
    tools.write(L"devcon.settings.txt", "");
    EXPECT_TRUE(kh_test::waitFor([&] { return tools.calls(L"devcon").size() == 1; }, 10000));
    Sleep(200); // the hung run ends and lets go of its folder
}

class Sightbox : public Helpers {
protected:
    void SetUp() override
    {
        Helpers::SetUp();
        tool.m_toolPath = tools.file(L"Sightbox.exe");
    }
    ToolFolder tools{L"Sightbox.exe"};
    SightboxToolHelper tool;
};

TEST_F(Sightbox, ToolBesideTheServiceAnswersTheOrientation)
{
    EXPECT_EQ(SightboxToolHelper().m_toolPath, kh_test::binDir() + L"\\Sightbox.exe");
    EXPECT_EQ(SightboxToolHelper().m_weType, static_cast<DWORD>(WT_NORMAL));
    tools.write(L"Sightbox.settings.txt", "orientation=90\r\n");
    EXPECT_EQ(tool.getOrientation(), 90);
    EXPECT_TRUE(debugLog().has(L"SightboxToolHelper::getOrientation success exitCode=90"));
    auto calls = tools.calls(L"Sightbox");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["params"], "/GetOrientation");
    EXPECT_EQ(touch_test::lower(calls[0]["desktop"]), "winsta0\\default");
}

// On the logon screen "/Power off" runs once there; anything else runs there
// and then on the default desktop, whose answer counts.
TEST_F(Sightbox, LogonScreenRunsOnBothDesktopsButPowerOff)
{
    tool.m_weType = WT_WINLOGON;
    tools.write(L"Sightbox.settings.txt", "orientation=180\r\n");
    EXPECT_TRUE(tool.power(false));
    EXPECT_TRUE(tool.power(true));
    EXPECT_EQ(tool.getOrientation(), 180);
    tool.m_weType = WT_NORMAL;
    EXPECT_TRUE(tool.power(false));
    auto calls = tools.calls(L"Sightbox");
    std::vector<std::pair<std::string, std::string>> runs;
    for (auto& c : calls)
        runs.push_back({c["params"], touch_test::lower(c["desktop"])});
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::string>>{
                        {"/Power off", "winsta0\\winlogon"},
                        {"/Power on", "winsta0\\winlogon"},
                        {"/Power on", "winsta0\\default"},
                        {"/GetOrientation", "winsta0\\winlogon"},
                        {"/GetOrientation", "winsta0\\default"},
                        {"/Power off", "winsta0\\default"},
                    }));
}

TEST_F(Sightbox, FailuresAreReportedAtOnce)
{
    SightboxToolHelper none;
    none.m_toolPath.clear();
    EXPECT_EQ(none.getOrientation(), -1);
    EXPECT_FALSE(none.power(true));
    EXPECT_TRUE(debugLog().has(L"SightboxToolHelper::runTool fail m_toolPath.empty=true"));
    EXPECT_TRUE(debugLog().has(L"SightboxToolHelper::getOrientation, runTool fail"));

    SightboxToolHelper missing;
    missing.m_toolPath = tools.file(L"Missing.exe");
    EXPECT_EQ(missing.getOrientation(), -1);
    EXPECT_TRUE(debugLog().has(
        L"SightboxToolHelper::runTool power on WT_NORMAL HvnProccess::createAsSystemOnDesktop SD_DEFAULT fail"));
    EXPECT_FALSE(tool.runTool(std::wstring(1024, L'x'), nullptr));
    // The tool runs as the system account: no argument but its own three.
    EXPECT_FALSE(tool.runTool(L"/Power on & C:\\evil.exe", nullptr));
    EXPECT_TRUE(debugLog().has(L"SystemStartPolicy refused " + tool.m_toolPath +
                               L": not one of the display tool's arguments"));
    // Nor while users may replace it.
    security.set(tools.path(), L"O:BAD:(A;;FA;;;BA)(A;;FA;;;BU)");
    EXPECT_EQ(tool.getOrientation(), -1);
    EXPECT_TRUE(tools.calls(L"Sightbox").empty());
}

TEST_F(Sightbox, WaitEndsWhenTheServiceStops)
{
    tools.write(L"Sightbox.settings.txt", "orientation=90\r\nhang=1\r\n");
    Event stop;
    std::thread stopper = stopAfter(stop.h, 300);
    EXPECT_EQ(tool.getOrientation(stop.h), -1);
    stopper.join();
    EXPECT_TRUE(debugLog().hasPrefix(L"runUntilStopped service stopping, wait given up: "));
    EXPECT_FALSE(tool.power(true, stop.h));
    tools.write(L"Sightbox.settings.txt", "");
    EXPECT_TRUE(kh_test::waitFor([&] { return tools.calls(L"Sightbox").size() == 1; }, 10000));
    Sleep(200);
}
