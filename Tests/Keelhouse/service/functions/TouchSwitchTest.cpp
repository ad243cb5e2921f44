// The three touch switches: devices flipped through the device console
// stand-in (0x17, 0x19 with the discovery over the same table), and the PCAP
// controller's state kept across display off and on (0x1A).
#include "DevconTable.h"
#include "EETIPCAPTouchUtil.h"
#include "Func0017TouchScreenSwitch.h"
#include "Func0019TouchSwitch.h"
#include "Func001aEETIPCAPTouchSwitch.h"
#include "GloabInit.h"
#include "HIDdAPISim.h"
#include "FileSecurity.h"
#include "QMReg.h"
#include "SystemStartPolicy.h"
#include "StandinTools.h"
#include "TableDeviceTree.h"
#include "TouchTestLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using touch_test::TableDeviceTree;
using touch_test::ToolFolder;

namespace {

typedef std::vector<std::string> Lines;

// The start-up's verdict on a device configuration file only administrators can change.
const DeviceFileTrust kAdministratorsFile(L"C:\\svc\\Quillmark.xml", L"");

// The service folder with the device console and its table.
class DevconFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gKeelhouseFilePath = tools.path();
        TouchSwitchUtil::setFolderForTest(tools.path());
        Func0019TouchSwitch::resetOnceForTest();
        // devcon runs with the service's token; Wine makes file security up.
        setFileSecurityPortForTest(&security);
    }
    void TearDown() override
    {
        setFileSecurityPortForTest(nullptr);
        TouchSwitchUtil::setFolderForTest(L"");
        gKeelhouseFilePath.clear();
    }

    SimulatedFileSecurity security; // every file as an administrator installed it

    void table(const std::string& text) { tools.write(L"devcon.devices.txt", text); }
    // "<first id>=<state>" per device.
    Lines states()
    {
        Lines out;
        for (const devcontable::Device& d :
             devcontable::parse(devcontable::readFile(tools.file(L"devcon.devices.txt"))))
            out.push_back((d.ids.empty() ? std::string() : d.ids[0]) + "=" + d.state);
        return out;
    }
    // "<verb> <id>" of the device console's calls since the last look.
    Lines calls()
    {
        Lines out;
        auto all = tools.calls(L"devcon");
        for (size_t i = m_seen; i < all.size(); ++i) {
            out.push_back(all[i]["verb"] + " " + all[i]["id"]);
            EXPECT_EQ(all[i]["extra"], "0") << "one id, one argument";
        }
        m_seen = all.size();
        return out;
    }
    static void release(FuncBase& f, DWORD weType = 0)
    {
        f.onBtnEvent(weType, 1);
        f.onBtnEvent(weType, 0);
    }
    static void resume(FuncBase& f)
    {
        f.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    }

    ToolFolder tools{L"devcon.exe"};
    TableDeviceTree tree{tools.file(L"devcon.devices.txt")};
    size_t m_seen = 0;
};

class TouchScreenSwitch : public DevconFixture {};
class TouchSwitch : public DevconFixture {};

} // namespace

TEST_F(TouchScreenSwitch, EachReleaseFlipsEveryListedDevice)
{
    table("HID\\TOUCH_A=running\r\nHID\\TOUCH_B=disabled\r\n");
    Func0017TouchScreenSwitch sw;
    sw.setAppParameter(L"HID\\TOUCH_A;HID\\UNKNOWN;HID\\TOUCH_B,ignored");
    sw.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(sw.init());
    EXPECT_EQ(states(), Lines({"HID\\TOUCH_A=running", "HID\\TOUCH_B=disabled"}))
        << "start: a disabled device is enabled and disabled again";
    EXPECT_EQ(calls(), Lines({"status HID\\TOUCH_A", "status HID\\UNKNOWN", "status HID\\TOUCH_B",
                              "enable HID\\TOUCH_B", "disable HID\\TOUCH_B"}));
    table("HID\\TOUCH_A=running\r\nHID\\TOUCH_B=disabled\r\n");
    release(sw);
    EXPECT_EQ(states(), Lines({"HID\\TOUCH_A=disabled", "HID\\TOUCH_B=running"}));
    EXPECT_EQ(calls(), Lines({"status HID\\TOUCH_A", "disable HID\\TOUCH_A", "status HID\\UNKNOWN",
                              "status HID\\TOUCH_B", "enable HID\\TOUCH_B"}))
        << "an unknown id gets no command";
    release(sw, 1);
    EXPECT_EQ(states(), Lines({"HID\\TOUCH_A=running", "HID\\TOUCH_B=disabled"})) << "the logon screen alike";
    calls();
    resume(sw);
    EXPECT_EQ(calls(), Lines({"status HID\\TOUCH_A", "status HID\\UNKNOWN", "status HID\\TOUCH_B",
                              "enable HID\\TOUCH_B", "disable HID\\TOUCH_B"}));
    sw.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, nullptr, nullptr);
    EXPECT_TRUE(calls().empty());

    Func0017TouchScreenSwitch none;
    none.setAppParameter(L",HID\\TOUCH_A");
    none.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(none.init());
    release(none);
    EXPECT_TRUE(calls().empty()) << "no id in field 0: nothing is switched";
}

// Ids come from the device configuration, but nothing in one may reach a
// shell as a command of its own.
TEST_F(TouchScreenSwitch, AnIdIsNeverReadAsACommand)
{
    const std::string id = "HID\\VID_1&PID_2 & echo pwned> pwned.txt & rem";
    table(id + "=running\r\n");
    Func0017TouchScreenSwitch sw;
    sw.setAppParameter(toolrecord::fromUtf8(id) + L";HID\\Q\" & echo pwned> pwned.txt & \"");
    sw.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(sw.init());
    calls();
    release(sw);
    EXPECT_EQ(calls(), Lines({"status " + id, "disable " + id}));
    EXPECT_EQ(states(), Lines({id + "=disabled"}));
    EXPECT_FALSE(kh_test::fileExists(tools.file(L"pwned.txt")));
    EXPECT_FALSE(kh_test::fileExists(L"pwned.txt"));
}

// devcon that ran but failed switched nothing: the release fails, with
// devcon's exit code in the log, and the same release with the device there
// succeeds.
TEST_F(TouchScreenSwitch, ADevconRunThatFailsIsAFailedSwitch)
{
    static touch_test::DebugLog log;
    log.mark();
    table("");
    // devcon reports the device running, but cannot find it to switch it.
    tools.write(L"devcon.answer.txt", "HID\\TOUCH_A\r\n    Driver is running.\r\n");
    Func0017TouchScreenSwitch sw;
    sw.setAppParameter(L"HID\\TOUCH_A");
    sw.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(sw.init());
    calls();
    sw.takeEventFailed();
    release(sw);
    EXPECT_EQ(calls(), Lines({"status HID\\TOUCH_A", "disable HID\\TOUCH_A"}));
    EXPECT_TRUE(sw.takeEventFailed());
    EXPECT_TRUE(log.hasPrefix(L"HvnDevcon::runDevcon devcon failed, exit code:1, command:"));

    DeleteFileW(tools.file(L"devcon.answer.txt").c_str());
    table("HID\\TOUCH_A=running\r\n");
    release(sw);
    EXPECT_FALSE(sw.takeEventFailed());
    EXPECT_EQ(states(), Lines({"HID\\TOUCH_A=disabled"}));

    Func0017TouchScreenSwitch none;
    none.setAppParameter(L",HID\\TOUCH_A");
    none.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(none.init());
    release(none);
    EXPECT_TRUE(none.takeEventFailed()) << "nothing to switch is no switch";
}

TEST_F(TouchSwitch, ParametersNeedAnIdAndOneUsableKeywordGroup)
{
    struct Case {
        std::wstring parameter;
        bool ok;
        KeywordGroups groups;
    };
    const Case cases[] = {
        {L"HID\\T", false, {}},
        {L",a|b", false, {}},
        {L"HID\\T,", false, {}},
        {L"HID\\T,;;", false, {}},
        {L"HID\\T,a|b;;c,extra", true, {{L"a", L"b"}, {L"c"}}},
        {L"HID\\T,|", true, {{L""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.parameter));
        Func0019TouchSwitch sw;
        sw.setAppParameter(c.parameter);
        sw.setDeviceFile(kAdministratorsFile);
        EXPECT_EQ(sw.parseTouchSwitchParameters(), c.ok);
        if (c.ok) {
            EXPECT_EQ(sw.m_touchHwidKeywordsArray, c.groups);
        }
    }
    Func0019TouchSwitch sw;
    sw.setAppParameter(L"HID\\T");
    sw.setDeviceFile(kAdministratorsFile);
    EXPECT_FALSE(sw.init()) << "the function cannot start";
}

TEST_F(TouchSwitch, AFallbackDiscoveryIsRepeatedOnceAtTheFirstRelease)
{
    const std::string touch = "HID\\VID_1234&PID_5678&Col02=running\r\n";
    const std::string usb = "USB\\VID_1234&PID_5678&REV_0100=running\r\n";
    table(touch);
    Func0019TouchSwitch sw;
    sw.setAppParameter(L"HID\\VID_1234&PID_5678&Col02,VID_1234|PID_5678");
    sw.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(sw.init());
    EXPECT_EQ(sw.hardwareIds(), std::vector<std::wstring>({L"HID\\VID_1234&PID_5678&Col02"}));
    table(touch + usb);
    calls();
    release(sw);
    EXPECT_EQ(sw.hardwareIds(), std::vector<std::wstring>({L"USB\\VID_1234&PID_5678&REV_0100"}));
    EXPECT_EQ(states(), Lines({"HID\\VID_1234&PID_5678&Col02=running", "USB\\VID_1234&PID_5678&REV_0100=disabled"}));
    int listings = tree.listings();
    release(sw);
    EXPECT_EQ(tree.listings(), listings) << "no further search";
    EXPECT_EQ(states()[1], "USB\\VID_1234&PID_5678&REV_0100=running");
}

TEST_F(TouchSwitch, AFoundDeviceIsKeptAndAResumeRepeatsTheSearchBeforeTheReset)
{
    const std::string touch = "HID\\VID_1234&PID_5678&Col02=running\r\n";
    table(touch + "USB\\VID_1234&PID_5678&REV_0100=disabled\r\n");
    {
        Func0019TouchSwitch sw;
        sw.setAppParameter(L"HID\\VID_1234&PID_5678&Col02,VID_1234|PID_5678");
        sw.setDeviceFile(kAdministratorsFile);
        ASSERT_TRUE(sw.init());
        EXPECT_EQ(states()[1], "USB\\VID_1234&PID_5678&REV_0100=disabled");
        int listings = tree.listings();
        release(sw);
        EXPECT_EQ(tree.listings(), listings) << "a device of its own: no second search";
        EXPECT_EQ(states()[1], "USB\\VID_1234&PID_5678&REV_0100=running");
    }
    Func0019TouchSwitch::resetOnceForTest();
    table("");
    Func0019TouchSwitch sw;
    sw.setAppParameter(L"HID\\VID_1234&PID_5678&Col02,VID_1234|PID_5678");
    sw.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(sw.init());
    EXPECT_TRUE(sw.hardwareIds().empty()) << "nothing found: nothing to switch";
    release(sw);
    table(touch + "USB\\VID_1234&PID_5678&REV_0100=disabled\r\n");
    calls();
    resume(sw);
    EXPECT_TRUE(sw.hardwareIds().empty()) << "the one repeat was spent on the first release";

    Func0019TouchSwitch::resetOnceForTest();
    table("");
    Func0019TouchSwitch later;
    later.setAppParameter(L"HID\\VID_1234&PID_5678&Col02,VID_1234|PID_5678");
    later.setDeviceFile(kAdministratorsFile);
    ASSERT_TRUE(later.init());
    table(touch + "USB\\VID_1234&PID_5678&REV_0100=disabled\r\n");
    calls();
    resume(later);
    EXPECT_EQ(later.hardwareIds(), std::vector<std::wstring>({L"USB\\VID_1234&PID_5678&REV_0100"}));
    Lines seen = calls();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Lines(seen.end() - 3, seen.end()),
              Lines({"status USB\\VID_1234&PID_5678&REV_0100", "enable USB\\VID_1234&PID_5678&REV_0100",
                     "disable USB\\VID_1234&PID_5678&REV_0100"}))
        << "the found device is reset after the search";
}

// devcon runs with the service's rights: ids from a device configuration file
// users may change reach it neither at start, nor at a release or a resume,
// nor through the search; each refused use is one line and a release fails.
TEST_F(TouchSwitch, IdsOfAFileUsersMayChangeReachNoDevice)
{
    static touch_test::DebugLog log;
    const std::string touch = "HID\\VID_1234&PID_5678&Col02=disabled\r\n";
    const std::wstring refused = L"DeviceFileTrust refused the hardware ids of function ";
    const std::wstring why = L" from C:\\svc\\Quillmark.xml: the device configuration file is writable by "
                             L"non-administrators";
    struct Case {
        const char* what;
        DWORD code;
        const wchar_t* parameter;
    } cases[] = {
        {"touch screen switch", 0x17, L"HID\\VID_1234&PID_5678&Col02"},
        {"touch switch", 0x19, L"HID\\VID_1234&PID_5678&Col02,VID_1234|PID_5678"},
    };
    auto refusals = [&] {
        Lines out;
        for (const std::wstring& m : log.since())
            if (m.compare(0, 24, L"DeviceFileTrust refused ") == 0)
                out.push_back(kh_test::utf8(m));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Func0019TouchSwitch::resetOnceForTest();
        table(touch + "USB\\VID_1234&PID_5678&REV_0100=disabled\r\n");
        calls();
        std::unique_ptr<Func0017TouchScreenSwitch> sw(c.code == 0x17 ? new Func0017TouchScreenSwitch
                                                                     : new Func0019TouchSwitch);
        sw->FunctionCode = c.code;
        sw->setAppParameter(c.parameter);
        sw->setDeviceFile(DeviceFileTrust(L"C:\\svc\\Quillmark.xml",
                                          L"the device configuration file is writable by non-administrators"));
        int listings = tree.listings();
        wchar_t code[8] = {};
        swprintf(code, 8, L"0x%04x", static_cast<unsigned>(c.code));
        log.mark();
        ASSERT_TRUE(sw->init()) << "the service starts without the function's devices";
        EXPECT_EQ(refusals(), Lines({kh_test::utf8(refused + code + L" for devcon (reset)" + why)}));
        log.mark();
        sw->takeEventFailed();
        release(*sw);
        EXPECT_TRUE(sw->takeEventFailed());
        EXPECT_EQ(refusals(), Lines({kh_test::utf8(refused + code + L" for devcon (switch)" + why)}));
        log.mark();
        resume(*sw);
        EXPECT_EQ(refusals(), Lines({kh_test::utf8(refused + code + L" for devcon (reset)" + why)}));
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(tree.listings(), listings) << "no search";
        EXPECT_EQ(states()[0], "HID\\VID_1234&PID_5678&Col02=disabled");
    }
}

namespace {

const std::wstring kProductKey = L"Software\\Workhaven\\QuillmarkTouchTest_" + std::to_wstring(GetCurrentProcessId());

// The PCAP controller, the stored states in a product key of this test and
// a recorder in place of the touch-state box.
class EETISwitch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_sim.open(L"touchfunc_" + std::to_wstring(GetCurrentProcessId()))); }
    void SetUp() override
    {
        QMReg::setProductKeyForTest(kProductKey.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey.c_str());
        EETIPCAPTouchUtil::resetForTest();
        s_sim.reset();
        s_sim.setDevices({"eeti0"});
        // The start-up's hardware detection enumerates the controller first.
        ASSERT_TRUE(EETIPCAPTouchUtil::isReady());
        gKeelhouseFilePath = dir.path();
        CopyFileW((kh_test::binDir() + L"\\Recorder.exe").c_str(), box().c_str(), FALSE);
        CopyFileW((kh_test::binDir() + L"\\Lampwick.exe").c_str(), dir.file(L"Lampwick.exe").c_str(), FALSE);
        sw.setAppPath(box());
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey.c_str());
        QMReg::setProductKeyForTest(nullptr);
        gKeelhouseFilePath.clear();
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
    }

    std::wstring box() const { return dir.file(L"Box.exe"); }
    // Command lines the touch-state box was started with, after N runs.
    Lines boxRuns(size_t n)
    {
        Lines out;
        kh_test::waitFor([&] { return count(L"end pid=") >= n; }, 15000);
        for (const std::string& line : toolrecord::lines(kh_test::readFileBytes(dir.file(L"Box.rec"))))
            if (line.compare(0, 12, "commandline=") == 0 || line.compare(0, 8, "desktop=") == 0)
                out.push_back(line);
        return out;
    }
    size_t count(const wchar_t* what)
    {
        std::string text = kh_test::readFileBytes(dir.file(L"Box.rec"));
        std::string w(what, what + wcslen(what));
        size_t n = 0;
        for (size_t p = text.find(w); p != std::string::npos; p = text.find(w, p + 1))
            ++n;
        return n;
    }
    std::wstring stored(const wchar_t* name)
    {
        std::wstring text;
        QMReg reg;
        return reg.readFunctionDatas(L"Func001aEETIPCAPTouchSwitch", name, text) ? text : L"<none>";
    }
    void store(const wchar_t* name, const wchar_t* text)
    {
        QMReg reg;
        ASSERT_TRUE(reg.writeFunctionDatas(L"Func001aEETIPCAPTouchSwitch", name, text));
    }
    LONG touch() { return s_sim.snapshot().touchMode; }
    LONG pen() { return s_sim.snapshot().penScan; }
    void display(DWORD state) { kh_test::sendDisplayState(sw, state); }

    static hiddsim::Controller s_sim;
    kh_test::ScratchDir dir{L"eetisw"};
    SimulatedFileSecurity security; // every file as an administrator installed it
    Func001aEETIPCAPTouchSwitch sw;
};

hiddsim::Controller EETISwitch::s_sim;

} // namespace

TEST_F(EETISwitch, ReleasesFlipTouchOrTouchAndPenAndTellTheBox)
{
    struct Case {
        const char* what;
        std::wstring parameter;
        bool penFails;
        std::string box; // the command line of the two releases, "off" then "on"
        LONG penAfterFirst;
        std::wstring penStored;
    };
    const Case cases[] = {
        {"touch only", L"25,Disable Touch Only", false, "/controlmode touch /state ", 1, L"<none>"},
        {"touch and pen", L"25,Disable Both Touch and Pen", false, "/controlmode touchandpen /state ", 0, L"0"},
        {"pen fails", L"25,Disable Both Touch and Pen", true, "/controlmode touch /state ", 1, L"<none>"},
    };
    // The pen that was asked for and not switched fails the release.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        s_sim.set([&](hiddsim::State& s) { s.failPenScan = c.penFails ? 1 : 0; });
        sw.setAppParameter(c.parameter);
        ASSERT_TRUE(sw.init());
        sw.onBtnEvent(0, 1);
        EXPECT_EQ(count(L"commandline="), 0u) << "a press does nothing";
        sw.onBtnEvent(0, 0);
        EXPECT_EQ(sw.takeEventFailed(), c.penFails);
        EXPECT_EQ(touch(), 0);
        EXPECT_EQ(pen(), c.penAfterFirst);
        EXPECT_EQ(stored(L"TouchEnabled"), L"0");
        EXPECT_EQ(stored(L"PenEnabled"), c.penStored);
        // The boxes are not waited for: let the first one record before the second starts.
        boxRuns(1);
        sw.onBtnEvent(0, 1);
        sw.onBtnEvent(0, 0);
        EXPECT_EQ(touch(), 1);
        EXPECT_EQ(stored(L"TouchEnabled"), L"1");
        Lines runs = boxRuns(2);
        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[0], "commandline=" + c.box + "off");
        EXPECT_EQ(touch_test::lower(runs[1]), "desktop=winsta0\\default");
        EXPECT_EQ(runs[2], "commandline=" + c.box + "on");
        DeleteFileW(dir.file(L"Box.rec").c_str());
        TearDown();
    }
}

TEST_F(EETISwitch, NothingIsSwitchedWithoutTheFieldOrTheControllersState)
{
    sw.setAppParameter(L"25");
    sw.onBtnEvent(0, 0);
    EXPECT_TRUE(sw.takeEventFailed());
    EXPECT_EQ(touch(), 1);
    sw.setAppParameter(L"25,Disable Touch Only");
    s_sim.set([](hiddsim::State& s) { s.failGetTouch = 1; });
    sw.onBtnEvent(0, 0);
    EXPECT_TRUE(sw.takeEventFailed());
    EXPECT_EQ(touch(), 1);
    EXPECT_EQ(stored(L"TouchEnabled"), L"<none>");
    Sleep(300);
    EXPECT_EQ(count(L"commandline="), 0u);
}

TEST_F(EETISwitch, OnTheLogonScreenTheBoxStartsThroughTheLauncher)
{
    // As the system account only the administrator's box runs.
    setFileSecurityPortForTest(&security);
    sw.FunctionCode = 0x1A;
    SystemStartPolicy::setAdminPairs({{0x1A, box(), L"25,Disable Touch Only"}});
    sw.setAppParameter(L"25,Disable Touch Only");
    sw.onBtnEvent(1, 0);
    Lines runs = boxRuns(1);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], "commandline=/controlmode touch /state off");
    EXPECT_EQ(touch_test::lower(runs[1]), "desktop=winsta0\\winlogon");
}

// The stored choice survives the controller's closing while the display is
// off: it is applied again once the device is open, and what was never
// stored is left to the controller.
TEST_F(EETISwitch, StoredStateIsAppliedAgainWhenTheDisplayComesBackOn)
{
    struct Case {
        const char* what;
        const wchar_t* touchStored; // null: not stored
        const wchar_t* penStored;
        LONG touchAfter, penAfter;
    };
    const Case cases[] = {
        {"touch off, pen never switched", L"0", nullptr, 0, 1},
        {"both off", L"0", L"0", 0, 0},
        {"an empty text counts as on", L"", L"0", 1, 0},
        {"nothing stored", nullptr, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.touchStored)
            store(L"TouchEnabled", c.touchStored);
        if (c.penStored)
            store(L"PenEnabled", c.penStored);
        ASSERT_TRUE(sw.init());
        EXPECT_EQ(touch(), c.touchAfter);
        EXPECT_EQ(pen(), c.penAfter);
        display(0);
        EXPECT_EQ(s_sim.snapshot().openDevice, -1) << "closed while the display is off";
        // The controller comes back in its own default state.
        s_sim.set([](hiddsim::State& s) {
            s.touchMode = 1;
            s.penScan = 1;
            s.openFailures = 3;
        });
        display(2);
        EXPECT_EQ(s_sim.snapshot().openDevice, -1) << "dimmed changes nothing";
        display(1);
        EXPECT_EQ(s_sim.snapshot().openDevice, 0) << "reopened after failed attempts";
        EXPECT_EQ(touch(), c.touchAfter);
        EXPECT_EQ(pen(), c.penAfter);
        TearDown();
    }
}

// Only the console display state moves the controller: another power
// setting, a record without data and other power events leave it open and
// as it is.
TEST_F(EETISwitch, OtherPowerSettingsAndEventsLeaveTheControllerAlone)
{
    static touch_test::DebugLog log;
    store(L"TouchEnabled", L"0");
    ASSERT_TRUE(sw.init());
    ASSERT_EQ(touch(), 0);
    log.mark();
    s_sim.clearJournal();
    struct {
        POWERBROADCAST_SETTING setting;
        DWORD more;
    } data = {};
    // The lid switch's setting, with the value "off" that display state would read as power off.
    data.setting.PowerSetting = {0xBA3E0F4D, 0xB817, 0x4094, {0xA2, 0xD1, 0xD5, 0x63, 0x79, 0xE6, 0xA0, 0xF3}};
    data.setting.DataLength = sizeof(DWORD);
    sw.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, 0x8013, &data, nullptr);
    EXPECT_TRUE(log.has(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent guidString:"
                        L"{BA3E0F4D-B817-4094-A2D1-D56379E6A0F3}"));
    sw.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, 0x8013, nullptr, nullptr);
    EXPECT_TRUE(log.has(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent fail, NULL == pSetting"));
    sw.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    EXPECT_EQ(s_sim.snapshot().openDevice, 0) << "never closed";
    EXPECT_TRUE(s_sim.journal().empty()) << "nothing reached the controller";
    EXPECT_EQ(touch(), 0);
}

// A switch whose state cannot be stored is taken back: the stored state is
// what the controller has, also after the next display-on.
TEST_F(EETISwitch, ASwitchThatCannotBeStoredIsTakenBack)
{
    sw.setAppParameter(L"25,Disable Both Touch and Pen");
    sw.onBtnEvent(0, 0);
    EXPECT_EQ(stored(L"TouchEnabled"), L"0");
    ASSERT_EQ(boxRuns(1).size(), 2u);
    std::wstring tooLong = kProductKey + L"\\" + std::wstring(240, L'k');
    QMReg::setProductKeyForTest(tooLong.c_str());
    sw.onBtnEvent(0, 0);
    EXPECT_EQ(touch(), 0) << "touch stays as stored";
    EXPECT_EQ(pen(), 0) << "pen stays as stored";
    QMReg::setProductKeyForTest(kProductKey.c_str());
    EXPECT_EQ(stored(L"TouchEnabled"), L"0");
    Sleep(300);
    EXPECT_EQ(count(L"commandline="), 1u) << "the box is not told of a switch that did not last";
}

// A part that cannot be stored goes back to its own state before: with touch
// on and pen off, a failed switch of both leaves touch on and pen off.
TEST_F(EETISwitch, EachPartIsTakenBackToItsOwnState)
{
    store(L"TouchEnabled", L"1");
    store(L"PenEnabled", L"0");
    ASSERT_TRUE(sw.init());
    ASSERT_EQ(touch(), 1);
    ASSERT_EQ(pen(), 0);
    sw.setAppParameter(L"25,Disable Both Touch and Pen");
    std::wstring tooLong = kProductKey + L"\\" + std::wstring(240, L'k');
    QMReg::setProductKeyForTest(tooLong.c_str());
    sw.onBtnEvent(0, 0);
    QMReg::setProductKeyForTest(kProductKey.c_str());
    EXPECT_TRUE(sw.takeEventFailed());
    EXPECT_EQ(touch(), 1) << "touch back on";
    EXPECT_EQ(pen(), 0) << "pen back off, as it was";
    EXPECT_EQ(stored(L"TouchEnabled"), L"1");
    EXPECT_EQ(stored(L"PenEnabled"), L"0");
}

// A controller that does not come back is given up after 200 tries; the
// switch then fails until the next display-on opens it again.
TEST_F(EETISwitch, ReopenGivesUpAfter200TriesUntilTheNextDisplayOn)
{
    store(L"TouchEnabled", L"0");
    display(0);
    s_sim.clearJournal();
    s_sim.set([](hiddsim::State& s) { s.openFailures = -1; });
    display(1);
    size_t opens = 0;
    for (const std::string& line : s_sim.journal())
        opens += line.compare(0, 13, "OpenHIDDevice") == 0 ? 1 : 0;
    EXPECT_EQ(opens, 200u);
    sw.setAppParameter(L"25,Disable Touch Only");
    sw.onBtnEvent(0, 0);
    EXPECT_EQ(touch(), 1) << "no switch while the controller is failed";
    s_sim.set([](hiddsim::State& s) { s.openFailures = 0; });
    display(1);
    EXPECT_EQ(touch(), 0) << "the stored state once it is open again";
}
