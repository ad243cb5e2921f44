// The volume and brightness controls over their seams: the rounding of the
// endpoint's level, the default-device rule and the notification client's
// life, the power scheme's steps and power source, and the WMI steps.
#include "FakeLevels.h"
#include "HvnSmartBrightnessControl.h"
#include "TouchTestLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The tick count the volume control reads once fakeNow is installed. Tests move it by hand, so the
// burst window depends only on the numbers in the tables.
DWORD gNow = 0;
DWORD fakeNow()
{
    return gNow;
}

// Installs the fake enumerator and the fake clock for every control the test makes. TearDown
// removes both, so later tests do not call through pointers into a destroyed fixture.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::currentEnumerator() = &enumerator;
        HVVolumeControl::setEnumeratorFactoryForTest(fake::makeEnumerator);
        HVVolumeControl::setTickSourceForTest(fakeNow);
        gNow = 100000;
    }
    void TearDown() override
    {
        HVVolumeControl::setEnumeratorFactoryForTest(nullptr);
        HVVolumeControl::setTickSourceForTest(nullptr);
        fake::currentEnumerator() = nullptr;
    }
    fake::Enumerator enumerator;
};

} // namespace

// The percentage is scalar × 100 rounded to nearest: 0.125 gives 12.5 and then 13, 0.495 gives
// 49.5 and then 50, 0.494 gives 49.4 and then 49. setVolume(35) goes back the other way to 0.35.
TEST_F(AudioTest, LevelIsTheScalarTimesHundredRounded)
{
    struct Case {
        float scalar;
        int percent;
    } cases[] = {{0.125f, 13}, {1.0f, 100}, {0.0f, 0}, {0.495f, 50}, {0.494f, 49}};
    HVVolumeControl control;
    ASSERT_TRUE(control.initSuccess());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        enumerator.device.volume.scalar = c.scalar;
        EXPECT_EQ(control.getVolume(), c.percent);
    }
    ASSERT_TRUE(control.setVolume(35));
    EXPECT_FLOAT_EQ(enumerator.device.volume.scalar, 0.35f);
    // The service's own changes carry its event context.
    ASSERT_NE(enumerator.device.volume.lastContext, nullptr);
    EXPECT_FALSE(IsEqualGUID(*enumerator.device.volume.lastContext, GUID_NULL));
}

// A control whose start found no device reports -1 or false from every operation.
TEST_F(AudioTest, WithoutADeviceEveryOperationFailsEvenAfterOneArrives)
{
    enumerator.noDevice = true;
    HVVolumeControl control;
    EXPECT_FALSE(control.initSuccess());
    BOOL mute = FALSE;
    EXPECT_EQ(control.getVolume(), -1);
    EXPECT_FALSE(control.setVolume(10));
    EXPECT_FALSE(control.getMute(&mute));
    EXPECT_FALSE(control.setMute(TRUE));
    enumerator.noDevice = false;
    // The notification client is registered even when start-up found no device, so a device that
    // arrives later is still reported.
    ASSERT_NE(enumerator.client, nullptr);
    enumerator.client->OnDefaultDeviceChanged(eRender, eConsole, L"{new}");
    EXPECT_EQ(enumerator.device.activations, 1) << "the new device is followed";
    EXPECT_EQ(control.getVolume(), -1) << "only a new start makes the control usable";
}

// defaultQueries counts renewals. {a} renews at once, the same id 2 and then 3 ms later does not,
// 495 ms later (500 ms after the renewal) still does not, and 1 ms after that it renews again. {b}
// renews at once because its id differs, and a null id renews nothing.
TEST_F(AudioTest, DefaultDeviceChangesRenewTheEndpointOncePerBurst)
{
    HVVolumeControl control;
    ASSERT_NE(enumerator.client, nullptr);
    IMMNotificationClient* client = enumerator.client;
    int base = enumerator.defaultQueries;
    struct Step {
        const wchar_t* id;
        DWORD advanceMs;
        int renewals; // total since the start of the table
    } steps[] = {
        {L"{a}", 0, 1},   {L"{a}", 2, 1},   {L"{a}", 3, 1}, // one per role, milliseconds apart
        {L"{a}", 495, 1},                                  // 500 ms after the renewal: still the same change
        {L"{a}", 1, 2},                                    // 501 ms
        {L"{b}", 0, 3},                                    // another device at once
        {nullptr, 0, 3},                                   // no default device any more
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id ? s.id : L"(none)");
        gNow += s.advanceMs;
        EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eMultimedia, s.id), S_OK);
        EXPECT_EQ(enumerator.defaultQueries - base, s.renewals);
    }
    // A renewal whose activation fails leaves the operations failing until the next one.
    enumerator.device.failActivate = true;
    client->OnDefaultDeviceChanged(eRender, eConsole, L"{c}");
    EXPECT_EQ(control.getVolume(), -1);
    enumerator.device.failActivate = false;
    client->OnDefaultDeviceChanged(eRender, eConsole, L"{d}");
    EXPECT_GE(control.getVolume(), 0);
}

// The audio system may hold the client past unregistering (a notification in
// flight): it must stay alive until that last reference goes, and a late
// notification must not reach the freed control.
TEST_F(AudioTest, NotificationClientOutlivesTheControlByItsReferenceCount)
{
    // The fake keeps a reference to the client past unregistering. The late notification is still
    // answered with S_OK but queries nothing, which shows the client no longer reaches the
    // destroyed control.
    enumerator.keepClientOnUnregister = true;
    IMMNotificationClient* client = nullptr;
    {
        HVVolumeControl control;
        client = enumerator.client;
        ASSERT_NE(client, nullptr);
    }
    EXPECT_TRUE(enumerator.unregistered);
    int queries = enumerator.defaultQueries;
    EXPECT_EQ(client->OnDefaultDeviceChanged(eRender, eConsole, L"{late}"), S_OK);
    EXPECT_EQ(enumerator.defaultQueries, queries);
    IUnknown* same = nullptr;
    // QueryInterface adds a reference, so releasing it back to 1 shows a single reference was
    // left. The client's own Release then takes it to 0 and frees it.
    ASSERT_EQ(client->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same->Release(), 1u) << "only the audio system's reference is left";
    EXPECT_EQ(client->Release(), 0u);
    EXPECT_EQ(enumerator.refs(), 1) << "the control released the enumerator";
    // The endpoint and its volume interface were released by the control as well.
    EXPECT_EQ(enumerator.device.refs(), 1);
    EXPECT_EQ(enumerator.device.volume.refs(), 1);
}

// The control is made on the service's start-up thread and ended on the
// dispatcher thread: it leaves the making thread's COM state as it found it
// and keeps working from other threads.
TEST_F(AudioTest, MakingThreadKeepsItsOwnComStateAndOtherThreadsUseAndEndTheControl)
{
    HVVolumeControl* control = nullptr;
    HRESULT afterwards = E_FAIL;
    std::thread maker([&] {
        control = new HVVolumeControl();
        // An apartment of its own choosing is still open to this thread.
        afterwards = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(afterwards))
            CoUninitialize();
    });
    maker.join();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(afterwards, S_OK);
    EXPECT_TRUE(control->initSuccess());
    enumerator.device.volume.scalar = 0.3f;
    // Read from the main thread: 0.3 gives 30.
    EXPECT_EQ(control->getVolume(), 30);
    std::thread ender([&] { delete control; });
    ender.join();
    EXPECT_TRUE(enumerator.unregistered);
    EXPECT_EQ(enumerator.refs(), 1);
}

namespace {

// The log is made once for the suite and marked at each test's start. TearDown detaches the fakes
// because the WMI control is a singleton that would otherwise keep pointing at this fixture's
// destroyed monitor.
class BrightnessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_log = new touch_test::DebugLog(); }
    static void TearDownTestSuite()
    {
        delete s_log;
        s_log = nullptr;
    }
    void SetUp() override
    {
        setPowerSchemePortForTest(&power);
        HvnWmiBrightnessControl::instance().setPortForTest(&monitor);
        s_log->mark();
    }
    void TearDown() override
    {
        setPowerSchemePortForTest(nullptr);
        HvnWmiBrightnessControl::instance().setPortForTest(nullptr);
    }
    fake::PowerScheme power;
    fake::Monitor monitor;
    static touch_test::DebugLog* s_log;
};

touch_test::DebugLog* BrightnessTest::s_log = nullptr;

} // namespace

// lineStatus follows the system's AC line values: 1 writes the AC value, 0 the DC value, and 255
// (unknown) the AC value. Steps clamp to 0–100: 95 + 10 gives 100, and a step that changes nothing
// writes nothing. The monitor stays untouched while the scheme works.
TEST_F(BrightnessTest, PowerSchemeStepsEndAtTheLimitsAndFollowThePowerSource)
{
    struct Case {
        BYTE lineStatus;
        DWORD start;
        int step;
        DWORD result;
        std::vector<std::string> writes;
    } cases[] = {
        {1, 95, 10, 100, {"AC 100"}}, {1, 100, 10, 100, {}},     {1, 3, -10, 0, {"AC 0"}},
        {1, 0, -2, 0, {}},            {0, 40, 2, 42, {"DC 42"}}, {255, 40, -2, 38, {"AC 38"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lineStatus) + " " + std::to_string(c.start) + " " + std::to_string(c.step));
        power.writes.clear();
        power.lineStatus = c.lineStatus;
        power.ac = power.dc = c.start;
        DWORD result = 12345;
        ASSERT_TRUE(HvnSmartBrightnessControl::ajustBrightness(c.step, &result));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(power.writes, c.writes);
        EXPECT_TRUE(monitor.writes.empty());
    }
    power.writes.clear();
    // 150 clamps to 100.
    EXPECT_TRUE(HvnBrightnessControl::setBrightness(150));
    EXPECT_EQ(power.writes, std::vector<std::string>{"AC 100"});
    // Writes in the table: AC 100, AC 0, DC 42, AC 38, then AC 100 here, five in all. Cases that
    // write nothing activate nothing.
    EXPECT_EQ(power.activations, 5) << "every write re-applies the scheme";
}

TEST_F(BrightnessTest, AnIndexThatMayNotBeWrittenSendsEveryOperationToWmi)
{
    // If any one of these indices is denied, both the step and the set go to the monitor: 50 + 10
    // gives 60, then 0, and the power scheme sees no writes.
    for (DWORD accessor : {19u, 0u, 1u}) {
        SCOPED_TRACE(accessor);
        power.denied.clear();
        power.denied[accessor] = true;
        power.writes.clear();
        monitor.writes.clear();
        monitor.level = 50;
        DWORD result = 0;
        ASSERT_TRUE(HvnSmartBrightnessControl::ajustBrightness(10, &result));
        EXPECT_EQ(result, 60u);
        ASSERT_TRUE(HvnSmartBrightnessControl::setBrightness(0));
        EXPECT_TRUE(power.writes.empty());
        EXPECT_EQ(monitor.writes, (std::vector<DWORD>{60, 0}));
    }
    power.schemeReadable = false;
    EXPECT_FALSE(HvnBrightnessControl::isPowerSettingAccess());
}

TEST_F(BrightnessTest, WmiStepsEndAtTheLimitsAndFailWithoutAMonitor)
{
    // An unreadable scheme sends every step to WMI. Steps clamp to 0–100 there too, and a result
    // equal to the start level, a zero step included, writes nothing.
    power.schemeReadable = false;
    struct Case {
        DWORD start;
        int step;
        DWORD result;
        std::vector<DWORD> writes;
    } cases[] = {{100, 2, 100, {}}, {99, 2, 100, {100}}, {1, -2, 0, {0}}, {0, -2, 0, {}}, {40, 0, 40, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.step));
        monitor.level = c.start;
        monitor.writes.clear();
        DWORD result = 12345;
        ASSERT_TRUE(HvnSmartBrightnessControl::ajustBrightness(c.step, &result));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(monitor.writes, c.writes);
    }
    fake::Monitor none;
    none.present = false;
    HvnWmiBrightnessControl::instance().setPortForTest(&none);
    DWORD result = 0;
    // A monitor that is not present makes both operations fail and log that the WMI start failed.
    EXPECT_FALSE(HvnSmartBrightnessControl::ajustBrightness(2, &result));
    EXPECT_FALSE(HvnSmartBrightnessControl::setBrightness(50));
    EXPECT_TRUE(s_log->has(L"HvnWmiBrightnessControl::ajustBrightness fail, m_initResult=false"));
    EXPECT_TRUE(s_log->has(L"HvnWmiBrightnessControl::setBrightness fail, m_initResult=false"));
}

// Under Wine the system's ports answer as a machine without either mechanism.
TEST(SystemBrightnessTest, WineHasNeitherPowerSchemeNorMonitorBrightness)
{
    // There is no fixture here, so the system's real ports answer.
    EXPECT_FALSE(HvnBrightnessControl::isPowerSettingAccess());
    DWORD level = 0;
    EXPECT_FALSE(HvnBrightnessControl::getBrightness(&level));
    EXPECT_FALSE(HvnWmiBrightnessControl::instance().m_initResult);
}
