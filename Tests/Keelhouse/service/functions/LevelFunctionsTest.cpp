// Volume (0x05), brightness (0x0B, 0x14), NVIS switch (0x12), rotation (0x07)
// and smart arrow (0x11): steps, limits and key repeat on a driven clock, the
// on-screen display's command lines, the NVIS byte in the simulated EC and
// the touch state in the simulated controller.
#include "FakeLevels.h"
#include "Func0005Volume.h"
#include "Func0007ScreenRotation.h"
#include "Func000bBrightness.h"
#include "Func0011SmartArrow.h"
#include "Func0012NvisSwitch.h"
#include "Func0014BrightnessWithNvisSwitch.h"
#include "FuncMgr.h"
#include "EETIPCAPTouchUtil.h"
#include "GloabInit.h"
#include "HIDdAPISim.h"
#include "HvnSimState.h"
#include "RecorderProgram.h"
#include "FileSecurity.h"
#include "ServiceStopping.h"
#include "SystemStartPolicy.h"
#include "TestSupport.h"
#include "ToolRecord.h"
#include "TouchTestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using kh_test::binDir;
using kh_test::waitFor;

namespace {

const std::wstring kSimName = L"KhLevelTest_" + std::to_wstring(GetCurrentProcessId());
const bool kNameSet = SetEnvironmentVariableW(L"HVNSIM_NAME", kSimName.c_str()) != FALSE;

std::atomic<DWORD> gNow(1000000);
DWORD fakeNow()
{
    return gNow;
}

// A recorder copy: the on-screen display, rotation or key program.
class Program : public kh_functions_test::RecorderProgram {
public:
    explicit Program(const std::wstring& folder)
        : RecorderProgram(folder, L"Lvl", 0)
    {
    }
};

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Lets the repeat thread look at the clock a few times.
void settle()
{
    Sleep(150);
}

class LevelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_log = new touch_test::DebugLog();
        s_touch = new hiddsim::Controller();
        ASSERT_TRUE(s_touch->open(L"leveltouch_" + std::to_wstring(GetCurrentProcessId())));
    }
    static void TearDownTestSuite()
    {
        delete s_log;
        delete s_touch;
        s_log = nullptr;
        s_touch = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kNameSet);
        gKeelhouseFilePath = dir.path();
        setFileSecurityPortForTest(&security);
        clearServiceStopping();
        KeyRepeater::setTickSourceForTest(fakeNow);
        fake::currentEnumerator() = &enumerator;
        HVVolumeControl::setEnumeratorFactoryForTest(fake::makeEnumerator);
        setPowerSchemePortForTest(&power);
        HvnWmiBrightnessControl::instance().setPortForTest(&monitor);
        Func000bBrightness::setDisplayPowerForTest(1);
        ASSERT_TRUE(sim.open(kSimName));
        sim.lock();
        sim.reset();
        sim.unlock();
        EETIPCAPTouchUtil::resetForTest();
        s_touch->reset();
        s_touch->setDevices({"dev"});
        s_log->mark();
    }
    void TearDown() override
    {
        KeyRepeater::setTickSourceForTest(nullptr);
        HVVolumeControl::setEnumeratorFactoryForTest(nullptr);
        fake::currentEnumerator() = nullptr;
        setPowerSchemePortForTest(nullptr);
        HvnWmiBrightnessControl::instance().setPortForTest(nullptr);
        EETIPCAPTouchUtil::resetForTest();
        SystemStartPolicy::setAdminPairs({});
        setFileSecurityPortForTest(nullptr);
    }

    BYTE ec(BYTE address)
    {
        sim.lock();
        BYTE v = sim.shared()->ecRam[address];
        sim.unlock();
        return v;
    }
    void setEc(BYTE address, BYTE value)
    {
        sim.lock();
        sim.shared()->ecRam[address] = value;
        sim.unlock();
    }
    void failEc(hvnsim::Op op, bool fail)
    {
        sim.lock();
        if (fail)
            sim.shared()->failMask |= 1u << op;
        else
            sim.shared()->failMask &= ~(1u << op);
        sim.unlock();
    }
    void failEcReads(bool fail) { failEc(hvnsim::OP_EC_READ, fail); }
    LONG touchMode() { return s_touch->snapshot().touchMode; }

    static void event(FuncBase& f, const std::wstring& parameter, DWORD btnEvent, DWORD weType = 0)
    {
        f.setAppParameter(parameter);
        f.onBtnEvent(weType, btnEvent);
    }

    kh_test::ScratchDir dir{L"leveltest"};
    fake::Enumerator enumerator;
    fake::PowerScheme power;
    fake::Monitor monitor;
    // Every file reads as installed by an administrator.
    SimulatedFileSecurity security;
    hvnsim::State sim;
    static touch_test::DebugLog* s_log;
    static hiddsim::Controller* s_touch;
};

touch_test::DebugLog* LevelTest::s_log = nullptr;
hiddsim::Controller* LevelTest::s_touch = nullptr;

// As the system account the key program gets one of the four key codes and
// nothing else; on the desktop, as the user, another text still goes as it is.
TEST_F(LevelTest, SmartArrowSendsOnlyItsFourKeysAsTheSystemAccount)
{
    Program prog(dir.path());
    SystemStartPolicy::setAdminPairs({{0x11, prog.exe, L"Up"}});
    Func0011SmartArrow arrow;
    arrow.FunctionCode = 0x11;
    arrow.m_sightbox.m_toolPath = dir.file(L"Missing.exe");
    arrow.setAppPath(prog.exe);
    const std::wstring userText = L"/Users/Public/evil -install now,/S /x";
    for (const wchar_t* text : {userText.c_str(), L"0,0,0,13", L"Home"}) {
        SCOPED_TRACE(kh_test::utf8(text));
        arrow.takeEventFailed();
        event(arrow, text, 0, 1);
        EXPECT_TRUE(arrow.takeEventFailed());
        EXPECT_TRUE(s_log->has(L"SystemStartPolicy refused " + prog.exe +
                               L": the smart arrow sends only the four arrow keys as the system account"));
    }
    event(arrow, L"Up", 0, 1);
    EXPECT_EQ(prog.commandLines(), std::vector<std::string>{"0,0,0,38"});
    event(arrow, userText, 0, 0);
    EXPECT_EQ(prog.waitRuns(2), sorted({"0,0,0,38", kh_test::utf8(userText)}));
}

} // namespace

// Held "Up" at 50: 55 at once, 60 a second later, then every 200 ms; the
// release of the other volume button stops it.
TEST_F(LevelTest, VolumeRepeatsWhileHeldAndStopsOnAnyRelease)
{
    enumerator.device.volume.scalar = 0.5f;
    Program osd(dir.path());
    Func0005Volume volume;
    volume.setAppPath(osd.exe);
    ASSERT_TRUE(volume.init());
    event(volume, L"Up", 1);
    EXPECT_EQ(volume.FunctionCode, 0u);
    EXPECT_EQ(enumerator.device.volume.sets, 1);
    gNow += 999;
    settle();
    EXPECT_EQ(enumerator.device.volume.sets, 1) << "no repeat before one second";
    gNow += 1;
    ASSERT_TRUE(waitFor([&] { return enumerator.device.volume.sets == 2; }, 5000));
    gNow += 199;
    settle();
    EXPECT_EQ(enumerator.device.volume.sets, 2) << "then every 200 ms";
    gNow += 1;
    ASSERT_TRUE(waitFor([&] { return enumerator.device.volume.sets == 3; }, 5000));
    event(volume, L"Down", 0);
    gNow += 5000;
    settle();
    EXPECT_EQ(enumerator.device.volume.sets, 3);
    EXPECT_EQ(osd.waitRuns(3), sorted({"/SelfControl enable /Mute false /Volume 55",
                                      "/SelfControl enable /Mute false /Volume 60",
                                      "/SelfControl enable /Mute false /Volume 65"}));
    volume.unInit();
}

TEST_F(LevelTest, VolumeStepsLimitsAndMute)
{
    struct Case {
        const char* what;
        float scalar;
        BOOL muted;
        std::wstring parameter;
        bool onPressOnly; // the press alone, no release
        int percent;
        BOOL mutedAfter;
        std::vector<std::string> osd;
    } cases[] = {
        {"up at 100 unmutes", 1.0f, TRUE, L"Up", false, 100, FALSE, {"/SelfControl enable /Mute false /Volume 100"}},
        {"down at 5 mutes", 0.05f, FALSE, L"Down", false, 0, TRUE, {"/SelfControl enable /Mute true /Volume 0"}},
        {"down while muted stays muted", 0.4f, TRUE, L"Down", false, 35, TRUE,
         {"/SelfControl enable /Mute false /Volume 35"}},
        {"mute does nothing on the press", 0.5f, FALSE, L"Mute", true, 50, FALSE, {}},
        {"mute toggles on the release", 0.5f, FALSE, L"Mute", false, 50, TRUE,
         {"/SelfControl enable /Mute true /Volume 50"}},
        {"letter case counts", 0.5f, FALSE, L"up", false, 50, FALSE, {}},
        {"a trailing blank counts", 0.5f, FALSE, L"Up ", false, 50, FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program osd(dir.path());
        enumerator.device.volume.scalar = c.scalar;
        enumerator.device.volume.mute = c.muted;
        Func0005Volume volume;
        volume.setAppPath(osd.exe);
        ASSERT_TRUE(volume.init());
        event(volume, c.parameter, 1);
        if (!c.onPressOnly)
            event(volume, c.parameter, 0);
        volume.unInit();
        EXPECT_EQ(static_cast<int>(enumerator.device.volume.scalar * 100.0f + 0.5f), c.percent);
        EXPECT_EQ(enumerator.device.volume.mute, c.mutedAfter);
        if (c.osd.empty()) {
            Sleep(300);
            EXPECT_TRUE(osd.commandLines().empty());
        } else {
            EXPECT_EQ(osd.waitRuns(c.osd.size()), c.osd);
        }
    }
}

TEST_F(LevelTest, VolumeWithoutAPlaybackDeviceOnlyLogs)
{
    enumerator.noDevice = true;
    Program osd(dir.path());
    Func0005Volume volume;
    volume.setAppPath(osd.exe);
    ASSERT_TRUE(volume.init()) << "a missing device does not stop the service";
    event(volume, L"Up", 1);
    event(volume, L"Up", 0);
    event(volume, L"Mute", 0);
    volume.unInit();
    EXPECT_TRUE(s_log->has(L"HVVolumeControl::getVolume fail, m_bInitSuccess=false"));
    EXPECT_TRUE(s_log->has(L"Func0005Volume::volumeUp m_hvVolumeControl->ajustVolume fail"));
    EXPECT_TRUE(s_log->has(L"Func0005Volume::volumeMute m_hvVolumeControl->getMute fail"));
    Sleep(300);
    EXPECT_TRUE(osd.commandLines().empty());
}

// Every press or release whose change did not happen tells the manager so,
// and one that happened does not.
TEST_F(LevelTest, AChangeThatDidNotHappenIsReportedAsFailed)
{
    Program osd(dir.path());
    struct Case {
        const char* what;
        DWORD code;
        std::wstring parameter;
        DWORD btnEvent;
        bool broken; // no playback device, no brightness, no display tool
        bool failed;
    };
    const Case cases[] = {
        {"volume up", 0x05, L"Up", 1, true, true},
        {"volume down", 0x05, L"Down", 1, true, true},
        {"mute", 0x05, L"Mute", 0, true, true},
        {"volume up that works", 0x05, L"Up", 1, false, false},
        {"the release of a volume key", 0x05, L"Up", 0, true, false},
        {"brightness up", 0x0B, L"Up", 1, true, true},
        {"brightness max", 0x0B, L"Max", 1, true, true},
        {"display on/off", 0x0B, L"On/Off", 1, true, true},
        {"brightness min that works", 0x0B, L"Min", 1, false, false},
        {"brightness-with-NVIS min", 0x14, L"Min", 1, true, true},
        {"brightness-with-NVIS down that works", 0x14, L"Down", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enumerator.noDevice = c.broken;
        power.schemeReadable = !c.broken;
        monitor.present = !c.broken;
        HvnWmiBrightnessControl::instance().setPortForTest(&monitor);
        std::unique_ptr<FuncBase> f;
        if (c.code == 0x05)
            f.reset(new Func0005Volume());
        else if (c.code == 0x0B)
            f.reset(new Func000bBrightness());
        else
            f.reset(new Func0014BrightnessWithNvisSwitch());
        if (Func000bBrightness* b = dynamic_cast<Func000bBrightness*>(f.get()))
            b->m_sightbox.m_toolPath = c.broken ? dir.file(L"NoSuchTool.exe") : std::wstring();
        f->setAppPath(osd.exe);
        ASSERT_TRUE(f->init());
        f->takeEventFailed();
        event(*f, c.parameter, c.btnEvent);
        EXPECT_EQ(f->takeEventFailed(), c.failed);
        f->unInit();
    }
}

// Held "Up" at 45 in steps of 10: 55 at once, 65 a second later, then 75,
// 85, 95, 100 every 200 ms, and nothing past the top.
TEST_F(LevelTest, BrightnessRepeatsToTheTopWhileHeld)
{
    power.ac = 45;
    Program osd(dir.path());
    Func000bBrightness brightness;
    brightness.setAppPath(osd.exe);
    ASSERT_TRUE(brightness.init());
    event(brightness, L"Up", 1);
    EXPECT_EQ(power.writes, std::vector<std::string>{"AC 55"});
    gNow += 1000;
    ASSERT_TRUE(waitFor([&] { return power.writes.size() == 2; }, 5000));
    for (size_t n = 3; n <= 6; ++n) {
        gNow += 200;
        ASSERT_TRUE(waitFor([&] { return power.writes.size() == n; }, 5000)) << n;
    }
    gNow += 1000;
    settle();
    event(brightness, L"Up", 0);
    brightness.unInit();
    EXPECT_EQ(power.writes, (std::vector<std::string>{"AC 55", "AC 65", "AC 75", "AC 85", "AC 95", "AC 100"}));
    EXPECT_EQ(osd.waitRuns(6), sorted({"/SelfControl enable /Brightness 55", "/SelfControl enable /Brightness 65",
                                      "/SelfControl enable /Brightness 75", "/SelfControl enable /Brightness 85",
                                      "/SelfControl enable /Brightness 95", "/SelfControl enable /Brightness 100"}));
}

TEST_F(LevelTest, MaxAndMinDoNotRepeatAndOnOffAlternates)
{
    for (const wchar_t* sightboxFile : {L"Sightbox.exe"})
        ASSERT_TRUE(CopyFileW((binDir() + L"\\" + sightboxFile).c_str(), dir.file(sightboxFile).c_str(), FALSE));
    Program osd(dir.path());
    Func000bBrightness brightness;
    brightness.setAppPath(osd.exe);
    brightness.m_sightbox.m_toolPath = dir.file(L"Sightbox.exe");
    ASSERT_TRUE(brightness.init());
    event(brightness, L"Max", 1);
    gNow += 3000;
    settle();
    event(brightness, L"Max", 0);
    event(brightness, L"Min", 1);
    gNow += 3000;
    settle();
    event(brightness, L"Min", 0);
    EXPECT_EQ(power.writes, (std::vector<std::string>{"AC 100", "AC 0"}));
    EXPECT_EQ(osd.waitRuns(2), sorted({"/SelfControl enable /Brightness 100", "/SelfControl enable /Brightness 0"}));

    event(brightness, L"On/Off", 1);
    event(brightness, L"On/Off", 0);
    event(brightness, L"On/Off", 1);
    brightness.unInit();
    auto calls = toolrecord::readCalls(dir.file(L"Sightbox.calls.txt"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["params"], "/Power off") << "the first press after a start switches the display off";
    EXPECT_EQ(calls[1]["params"], "/Power on");
}

// The NVIS switch and the brightness-with-NVIS function as the manager links
// them: the EC's NVIS byte, the brightness and the touch controller.
TEST_F(LevelTest, NvisSwitchTogglesModeBrightnessAndTouch)
{
    setEc(0x60, 0x03); // supports NVIS, day mode
    std::vector<std::unique_ptr<FuncData>> functions;
    auto record = [&](DWORD id, DWORD code, const wchar_t* parameter) {
        std::unique_ptr<FuncData> f(new FuncData());
        f->Id = id;
        f->FunctionCode = code;
        f->Name = L"f" + std::to_wstring(id);
        f->AppParameter = parameter;
        functions.push_back(std::move(f));
    };
    record(18, 0x12, L"11,1");
    record(20, 0x14, L"Up");
    FuncMgr mgr;
    ASSERT_TRUE(mgr.init(L"18,20", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    auto* nvis = dynamic_cast<Func0012NvisSwitch*>(mgr.findFunc(0x12));
    auto* brightness = dynamic_cast<Func0014BrightnessWithNvisSwitch*>(mgr.findFunc(0x14));
    ASSERT_TRUE(nvis && brightness);
    EXPECT_EQ(brightness->m_func0012NvisSwitch, nvis);
    EXPECT_EQ(ec(0x60), 0x83) << "the application controls the mode";
    EXPECT_EQ(touchMode(), 1);

    Program osd(dir.path());
    brightness->setAppPath(osd.exe);
    power.ac = 40;
    nvis->onBtnEvent(0, 0);
    EXPECT_EQ(ec(0x60), 0x81) << "NVIS mode";
    EXPECT_EQ(power.writes, std::vector<std::string>{"AC 0"});
    EXPECT_EQ(touchMode(), 0);

    // In NVIS mode the brightness keys take touch along at 0.
    power.writes.clear();
    power.ac = 2;
    event(*brightness, L"Down", 1);
    event(*brightness, L"Down", 0);
    EXPECT_EQ(power.writes, std::vector<std::string>{"AC 0"});
    EXPECT_EQ(touchMode(), 0);
    event(*brightness, L"Up", 1);
    event(*brightness, L"Up", 0);
    EXPECT_EQ(touchMode(), 1);
    EXPECT_EQ(osd.waitRuns(2), sorted({"/SelfControl disable /Brightness 0", "/SelfControl disable /Brightness 2"}));

    // Back to day mode: the brightness is applied again, touch on.
    power.writes.clear();
    power.ac = 40;
    s_touch->set([](hiddsim::State& s) { s.touchMode = 0; });
    nvis->onBtnEvent(1, 0);
    EXPECT_EQ(ec(0x60), 0x83);
    EXPECT_EQ(power.writes, (std::vector<std::string>{"AC 39", "AC 40"}));
    EXPECT_EQ(touchMode(), 1);

    // In day mode "Min" leaves touch alone.
    event(*brightness, L"Min", 1);
    EXPECT_EQ(touchMode(), 1);
    EXPECT_TRUE(s_log->has(L"Func0014BrightnessWithNvisSwitch::enableTouch not nvis mode, do not need to control touch"));

    mgr.unInit();
    EXPECT_EQ(ec(0x60), 0x03) << "the EC controls the mode again";
}

// The panel's mode at the start decides brightness and touch; a resume gives
// the EC back the application control that sleep may have lost.
TEST_F(LevelTest, NvisStartFollowsThePanelAndResumeRestoresAppControl)
{
    struct Case {
        const char* what;
        BYTE ecByte;
        std::vector<std::string> writes;
        LONG touch;
    } cases[] = {{"NVIS mode", 0x01, {"AC 0"}, 0}, {"day mode", 0x03, {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEc(0x60, c.ecByte);
        s_touch->set([](hiddsim::State& s) { s.touchMode = 1; });
        power.writes.clear();
        Func0012NvisSwitch nvis;
        nvis.setAppParameter(L"11,1");
        ASSERT_TRUE(nvis.init());
        EXPECT_EQ(power.writes, c.writes);
        EXPECT_EQ(touchMode(), c.touch);
        setEc(0x60, c.ecByte);
        nvis.onServiceContrlEvent(13, 10, nullptr, nullptr); // a power event that is no resume
        EXPECT_EQ(ec(0x60), c.ecByte);
        for (DWORD resume : {7u, 18u}) {
            setEc(0x60, c.ecByte);
            nvis.onServiceContrlEvent(13, resume, nullptr, nullptr);
            EXPECT_EQ(ec(0x60), c.ecByte | 0x80) << resume;
        }
        nvis.unInit();
        EXPECT_EQ(ec(0x60), c.ecByte);
    }
}

// An NVIS byte that cannot be read tells nothing about the mode: the release
// changes nothing rather than darken the screen and switch touch off.
TEST_F(LevelTest, UnreadableNvisByteChangesNothing)
{
    setEc(0x60, 0x03);
    Func0012NvisSwitch nvis;
    nvis.setAppParameter(L"11,1");
    ASSERT_TRUE(nvis.init());
    power.writes.clear();
    failEcReads(true);
    nvis.onBtnEvent(0, 0);
    failEcReads(false);
    EXPECT_TRUE(nvis.takeEventFailed());
    EXPECT_EQ(ec(0x60), 0x83);
    EXPECT_TRUE(power.writes.empty());
    EXPECT_EQ(touchMode(), 1);
    EXPECT_TRUE(s_log->has(L"Func0012NvisSwitch::executeOnNormal getMode fail, nothing changed"));
    nvis.unInit();
}

// A mode that cannot be written leaves the panel as it is: a day-mode screen
// is not darkened nor its touch switched off, and the press fails; the next
// press that can write switches as usual.
TEST_F(LevelTest, AnNvisModeThatCannotBeWrittenChangesNothingElse)
{
    struct Case {
        const char* what;
        BYTE ecByte;
        LONG touch;
        const wchar_t* line;
    } cases[] = {
        {"day mode", 0x03, 1, L"Func0012NvisSwitch::executeOnNormal setMode(1) fail, nothing changed"},
        {"NVIS mode", 0x01, 0, L"Func0012NvisSwitch::executeOnNormal setMode(2) fail, nothing changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEc(0x60, c.ecByte);
        s_touch->set([](hiddsim::State& s) { s.touchMode = 1; });
        Func0012NvisSwitch nvis;
        nvis.setAppParameter(L"11,1");
        ASSERT_TRUE(nvis.init());
        ASSERT_EQ(touchMode(), c.touch);
        power.writes.clear();
        power.ac = 40;
        s_log->mark();
        failEc(hvnsim::OP_EC_WRITE, true);
        nvis.onBtnEvent(0, 0);
        failEc(hvnsim::OP_EC_WRITE, false);
        EXPECT_TRUE(nvis.takeEventFailed());
        EXPECT_EQ(ec(0x60), c.ecByte | 0x80);
        EXPECT_TRUE(power.writes.empty());
        EXPECT_EQ(touchMode(), c.touch);
        EXPECT_TRUE(s_log->has(c.line));

        nvis.onBtnEvent(0, 0);
        EXPECT_FALSE(nvis.takeEventFailed());
        EXPECT_EQ(ec(0x60), (c.ecByte ^ 0x02) | 0x80);
        EXPECT_EQ(touchMode(), 1 - c.touch);
        nvis.unInit();
    }
}

namespace {

// The manager's NVIS switch and brightness-with-NVIS objects, the NVIS one
// looking, as it is freed, whether the other's repeat thread still runs or
// still links to it.
class WatchedBrightness : public Func0014BrightnessWithNvisSwitch {
public:
    bool repeating() const { return m_repeater.running(); }
};
WatchedBrightness* gWatchedBrightness = nullptr;
std::atomic<int> gNvisFreed(0), gFreedWhileRepeating(0), gFreedWhileLinked(0);

class WatchedNvis : public Func0012NvisSwitch {
public:
    ~WatchedNvis() override
    {
        ++gNvisFreed;
        if (gWatchedBrightness != nullptr && gWatchedBrightness->repeating())
            ++gFreedWhileRepeating;
        if (gWatchedBrightness != nullptr && gWatchedBrightness->m_func0012NvisSwitch == this)
            ++gFreedWhileLinked;
    }
};

class WatchedMgr : public FuncMgr {
protected:
    FuncBase* createFunc(DWORD code) override
    {
        if (code == 0x12)
            return new WatchedNvis();
        if (code == 0x14)
            return gWatchedBrightness = new WatchedBrightness();
        return FuncMgr::createFunc(code);
    }
};

} // namespace

// The NVIS switch (Id 18) and Brightness with NVIS "Up" (Id 20), which the
// sample links: the brightness steps switch touch through the NVIS object.
static std::vector<std::unique_ptr<FuncData>> nvisAndBrightnessUp()
{
    std::vector<std::unique_ptr<FuncData>> functions;
    for (auto r : {std::make_pair(18u, 0x12u), std::make_pair(20u, 0x14u)}) {
        std::unique_ptr<FuncData> f(new FuncData());
        f->Id = r.first;
        f->FunctionCode = r.second;
        f->Name = L"f" + std::to_wstring(r.first);
        f->AppParameter = r.second == 0x12 ? L"11,1" : L"Up";
        functions.push_back(std::move(f));
    }
    return functions;
}

// A brightness key held while the service stops: its repeat thread steps and
// switches touch through the NVIS object, which the sample lists first.
// Every repeat thread ends, and the link goes, before any object is freed.
TEST_F(LevelTest, AKeyHeldAtStopNeverReachesAFreedFunction)
{
    setEc(0x60, 0x01); // NVIS mode: each step switches touch through 0x12
    std::vector<std::unique_ptr<FuncData>> functions = nvisAndBrightnessUp();
    gNvisFreed = gFreedWhileRepeating = gFreedWhileLinked = 0;
    WatchedMgr mgr;
    ASSERT_TRUE(mgr.init(L"18,20", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    ASSERT_NE(gWatchedBrightness, nullptr);
    ASSERT_NE(gWatchedBrightness->m_func0012NvisSwitch, nullptr);
    Program osd(dir.path());
    gWatchedBrightness->setAppPath(osd.exe);
    power.writes.clear();
    power.ac = 10;
    event(*gWatchedBrightness, L"Up", 1); // held, never released
    gNow += 1000;
    ASSERT_TRUE(waitFor([&] { return power.writes.size() >= 2; }, 5000)) << "the key repeats";
    mgr.unInit();
    EXPECT_EQ(gNvisFreed.load(), 1);
    EXPECT_EQ(gFreedWhileRepeating.load(), 0) << "a repeat thread outlived an object it reaches";
    EXPECT_EQ(gFreedWhileLinked.load(), 0) << "an object was freed while another still linked to it";
    gWatchedBrightness = nullptr;
}

TEST_F(LevelTest, WithoutNvisSupportNothingIsSwitched)
{
    struct Case {
        const char* what;
        BYTE ecByte;
        const wchar_t* parameter;
    } cases[] = {{"no NVIS panel", 0x02, L"11,1"}, {"touch type 0", 0x03, L"11,0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEc(0x60, c.ecByte);
        s_log->mark();
        Func0012NvisSwitch nvis;
        nvis.setAppParameter(c.parameter);
        ASSERT_TRUE(nvis.init());
        nvis.onBtnEvent(0, 0);
        nvis.onBtnEvent(0, 0);
        EXPECT_FALSE(s_log->hasPrefix(L"Func0012NvisSwitch::enableTouch"));
        EXPECT_EQ(touchMode(), 1);
        if (c.ecByte == 0x02) {
            EXPECT_EQ(ec(0x60), 0x02) << "no EC bit is written";
            EXPECT_TRUE(s_log->has(L"Func0012NvisSwitch::executeOnNormal fail, m_deviceSupportNvis=false"));
        }
        nvis.unInit();
    }
    // A brightness key without a linked NVIS switch shows the "enable" form and never switches touch.
    Program osd(dir.path());
    Func0014BrightnessWithNvisSwitch brightness;
    brightness.setAppPath(osd.exe);
    ASSERT_TRUE(brightness.init());
    event(brightness, L"Min", 1);
    brightness.unInit();
    EXPECT_EQ(osd.waitRuns(1), std::vector<std::string>{"/SelfControl enable /Brightness 0"});
    EXPECT_TRUE(s_log->has(L"Func0014BrightnessWithNvisSwitch::enableTouch fail NULL == m_func0012NvisSwitch"));
}

TEST_F(LevelTest, RotationAndSmartArrowCommandLines)
{
    ASSERT_TRUE(CopyFileW((binDir() + L"\\Sightbox.exe").c_str(), dir.file(L"Sightbox.exe").c_str(), FALSE));
    struct Case {
        const char* what;
        FuncBase* func;
        const wchar_t* parameter;
        const char* orientation; // of the display tool; null: no tool
        std::string commandLine;
    } cases[] = {
        {"rotate 180", new Func0007ScreenRotation, L"180 Degrees", "0", "/ScreenRotation 180"},
        {"rotate, other text", new Func0007ScreenRotation, L"45 Degrees", "0", "/ScreenRotation 0"},
        {"rotate, empty", new Func0007ScreenRotation, L"", "0", "/ScreenRotation 0"},
        {"up, unturned", new Func0011SmartArrow, L"Up", "0", "0,0,0,38"},
        {"up at 90", new Func0011SmartArrow, L"Up", "90", "0,0,0,39"},
        {"up at 270", new Func0011SmartArrow, L"Up", "270", "0,0,0,37"},
        {"right at 270", new Func0011SmartArrow, L"Right", "270", "0,0,0,38"},
        {"left at 180", new Func0011SmartArrow, L"Left", "180", "0,0,0,39"},
        {"no display tool", new Func0011SmartArrow, L"Down", nullptr, "0,0,0,40"},
        {"another key's text", new Func0011SmartArrow, L"0,0,0,13", "90", "0,0,0,13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FuncBase> func(c.func);
        if (auto* arrow = dynamic_cast<Func0011SmartArrow*>(func.get()))
            arrow->m_sightbox.m_toolPath = c.orientation ? dir.file(L"Sightbox.exe") : dir.file(L"Missing.exe");
        if (c.orientation)
            kh_test::writeFileBytes(dir.file(L"Sightbox.settings.txt"), std::string("orientation=") + c.orientation + "\r\n");
        Program prog(dir.path());
        func->setAppPath(prog.exe);
        event(*func, c.parameter, 1);
        Sleep(200);
        EXPECT_TRUE(prog.commandLines().empty()) << "a press does nothing";
        event(*func, c.parameter, 0);
        // Both wait for their program.
        EXPECT_EQ(prog.commandLines(), std::vector<std::string>{c.commandLine});
    }
}

// On the logon screen these programs run as the system account: only one that
// the administrator named for the function in the device configuration may
// run, never a user's own program.
TEST_F(LevelTest, LogonScreenRunsOnlyProgramsTheAdministratorPlaced)
{
    ASSERT_TRUE(CopyFileW((binDir() + L"\\Lampwick.exe").c_str(), dir.file(L"Lampwick.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((binDir() + L"\\Sightbox.exe").c_str(), dir.file(L"Sightbox.exe").c_str(), FALSE));
    kh_test::ScratchDir userDir(L"leveluser");
    for (bool usersOwn : {true, false}) {
        SCOPED_TRACE(usersOwn ? "user's own programs" : "programs in the service folder");
        enumerator.device.volume.scalar = 0.5f;
        Program rotateProg(usersOwn ? userDir.path() : dir.path());
        Program arrowProg(usersOwn ? userDir.path() : dir.path());
        Program osdProg(usersOwn ? userDir.path() : dir.path());
        Program adminRotate(dir.path()), adminArrow(dir.path()), adminOsd(dir.path());
        SystemStartPolicy::setAdminPairs({{0x07, adminRotate.exe, L"90 Degrees"},
                                          {0x11, adminArrow.exe, L"Left"},
                                          {0x05, adminOsd.exe, L"Up"}});
        if (!usersOwn)
            SystemStartPolicy::setAdminPairs({{0x07, rotateProg.exe, L"90 Degrees"},
                                              {0x11, arrowProg.exe, L"Left"},
                                              {0x05, osdProg.exe, L"Up"}});
        Func0007ScreenRotation rotation;
        rotation.FunctionCode = 0x07;
        rotation.setAppPath(rotateProg.exe);
        event(rotation, L"90 Degrees", 0, 1);
        Func0011SmartArrow arrow;
        arrow.FunctionCode = 0x11;
        arrow.m_sightbox.m_toolPath = dir.file(L"Sightbox.exe");
        arrow.setAppPath(arrowProg.exe);
        event(arrow, L"Left", 0, 1);
        Func0005Volume volume;
        volume.FunctionCode = 0x05;
        volume.setAppPath(osdProg.exe);
        ASSERT_TRUE(volume.init());
        event(volume, L"Up", 1, 1);
        event(volume, L"Up", 0, 1);
        volume.unInit();
        if (usersOwn) {
            Sleep(1000);
            EXPECT_TRUE(rotateProg.commandLines().empty());
            EXPECT_TRUE(arrowProg.commandLines().empty());
            EXPECT_TRUE(osdProg.commandLines().empty());
        } else {
            EXPECT_EQ(rotateProg.commandLines(), std::vector<std::string>{"/ScreenRotation 90"});
            EXPECT_EQ(arrowProg.commandLines(), std::vector<std::string>{"0,0,0,37"});
            EXPECT_EQ(osdProg.waitRuns(1), std::vector<std::string>{"/SelfControl enable /Mute false /Volume 55"});
        }
    }
}

namespace {

// The repeat thread's reads of the driven clock: one per look.
std::atomic<DWORD> gClockReads(0);
DWORD countedNow()
{
    ++gClockReads;
    return gNow;
}

// A key held for a driven time: the clock moves in steps of 100 ms and each
// step waits until the repeat thread has looked at it twice, so every step
// due at that time has been taken.
class DrivenHold {
public:
    DrivenHold() { KeyRepeater::setTickSourceForTest(countedNow); }
    ~DrivenHold() { KeyRepeater::setTickSourceForTest(fakeNow); }
    DrivenHold(const DrivenHold&) = delete;
    DrivenHold& operator=(const DrivenHold&) = delete;

    // Begins a hold (before the press, which arms the repetition).
    void press() { m_held = 0; }
    bool holdFor(DWORD ms)
    {
        for (DWORD t = 0; t < ms; t += 100) {
            gNow += 100;
            m_held += 100;
            DWORD seen = gClockReads;
            if (!waitFor([&] { return gClockReads - seen >= 2; }, 5000)) {
                ADD_FAILURE() << "the repeat thread stopped looking at the clock after " << m_held << " ms held";
                return false;
            }
        }
        return true;
    }
    // Steps the repeat rhythm allows for the time held, the press's own included.
    size_t rhythmSteps() const
    {
        return 1 + (m_held < KeyRepeater::FIRST_REPEAT_MS
                        ? 0
                        : 1 + (m_held - KeyRepeater::FIRST_REPEAT_MS) / KeyRepeater::NEXT_REPEAT_MS);
    }

private:
    DWORD m_held = 0;
};

size_t count(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

// A step that fails is tried again at the rhythm, never at every look: a
// failing control would be hammered, and a step that acted before it failed
// would repeat 50 times a second.
TEST_F(LevelTest, AFailingRepeatStepWaitsForTheRhythm)
{
    DrivenHold hold;
    std::atomic<int> attempts(0);
    std::atomic<bool> failing(false);
    KeyRepeater repeater;
    KeyRepeater::Steps steps;
    steps.up = [&] {
        ++attempts;
        return !failing;
    };
    steps.down = [] { return false; };
    steps.canUp = [] { return true; };
    steps.canDown = [] { return false; };
    ASSERT_TRUE(repeater.start(steps));
    hold.press();
    repeater.arm(true); // after the press's own step
    ASSERT_TRUE(hold.holdFor(1400));
    EXPECT_EQ(size_t(attempts) + 1, hold.rhythmSteps());
    failing = true;
    ASSERT_TRUE(hold.holdFor(1000));
    EXPECT_EQ(size_t(attempts) + 1, hold.rhythmSteps()) << "failed steps retried off the rhythm";
    failing = false;
    ASSERT_TRUE(hold.holdFor(400));
    EXPECT_EQ(size_t(attempts) + 1, hold.rhythmSteps());
    repeater.release();
    repeater.stop();
}

// Brightness with NVIS held in NVIS mode while the touch controller starts
// failing: each step is the brightness's, in the rhythm; the failed touch
// switch is one failure of the press, logged once, whichever step met it.
TEST_F(LevelTest, BrightnessWithNvisKeepsTheRhythmWhileTouchFails)
{
    setEc(0x60, 0x01); // NVIS mode: each step up switches touch on
    std::vector<std::unique_ptr<FuncData>> functions = nvisAndBrightnessUp();
    FuncMgr mgr;
    ASSERT_TRUE(mgr.init(L"18,20", L"", L"", functions, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")));
    auto* brightness = dynamic_cast<Func0014BrightnessWithNvisSwitch*>(mgr.findFunc(0x14));
    ASSERT_TRUE(brightness && brightness->m_func0012NvisSwitch);
    ASSERT_TRUE(brightness->m_func0012NvisSwitch->m_touchControl.m_initSuccess);
    Program osd(dir.path());
    brightness->setAppPath(osd.exe);
    const std::wstring touchFailed =
        L"Func0014BrightnessWithNvisSwitch::enableTouch m_func0012NvisSwitch->enableTouch fail";
    auto failTouch = [&](LONG fail) { s_touch->set([fail](hiddsim::State& s) { s.failSetTouch = fail; }); };

    struct Press {
        const char* what;
        DWORD beforeFailing; // ms held before the controller starts failing; -1: never
        DWORD held;
        bool pressFailed, releaseFailed;
        size_t failureLines;
    } presses[] = {
        {"touch fails mid-hold", 1400, 3000, false, true, 1},
        {"touch fails from the press on", 0, 1600, true, false, 1},
        {"touch healed", DWORD(-1), 1200, false, false, 0},
    };
    failTouch(0);
    power.ac = 10;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        DrivenHold hold;
        failTouch(p.beforeFailing == 0 ? 1 : 0);
        power.writes.clear();
        s_log->mark();
        brightness->takeEventFailed();
        hold.press();
        event(*brightness, L"Up", 1);
        EXPECT_EQ(brightness->takeEventFailed(), p.pressFailed);
        if (p.beforeFailing != 0 && p.beforeFailing != DWORD(-1)) {
            ASSERT_TRUE(hold.holdFor(p.beforeFailing));
            failTouch(1);
            ASSERT_TRUE(hold.holdFor(p.held - p.beforeFailing));
        } else {
            ASSERT_TRUE(hold.holdFor(p.held));
        }
        event(*brightness, L"Up", 0);
        EXPECT_EQ(brightness->takeEventFailed(), p.releaseFailed);
        EXPECT_EQ(power.writes.size(), hold.rhythmSteps()) << "brightness steps off the repeat rhythm";
        EXPECT_EQ(count(s_log->since(), touchFailed), p.failureLines);
    }
    failTouch(0);
    EXPECT_EQ(touchMode(), 1);
    mgr.unInit();
}
