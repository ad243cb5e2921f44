// The installed service and the names of its events, attacked as a normal
// user would: an object made first under one of the names is refused with
// one line naming it, and no event makes the service spin.
#include "ButtonsTestSupport.h"
#include "NamedObjectAs.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"
#include "TestSupport.h"
#include "UHFRFIDReadCommunication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kh_test::ServiceHarness;
using kh_test::narrow;
using kh_test::removeStopped;
using kh_test::setNamedEvent;
using kh_test::startEndsStopped;

namespace {

// The last lines of the service's debug log, for a failure's message.
std::string logTail(const ServiceHarness& svc, size_t count = 40)
{
    std::vector<std::wstring> lines = svc.debugLines();
    std::string out = "--- service log tail ---\n";
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += narrow(lines[i]) + "\n";
    return out;
}

size_t countOf(const std::wstring& text, const std::wstring& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The service's listener events carry its name when it is not "Keelhouse".
std::wstring refreshEventOf(const ServiceHarness& svc)
{
    return L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName();
}

std::wstring settingsEventOf(const ServiceHarness& svc)
{
    return L"Global\\CTW_Event_Update_Setting____" + svc.serviceName();
}

// What a user leaves under a name: a mutex, or a manual-reset event left
// set and open to everyone.
struct Squat {
    const char* what;
    bool mutex;
};
const Squat kSquats[] = {{"a mutex", true}, {"a manual-reset event left set, open to everyone", false}};

HANDLE squat(const Squat& s, const std::wstring& name)
{
    return s.mutex ? CreateMutexW(nullptr, FALSE, name.c_str())
                   : kh_test::createEventAs(kh_test::kUserOwnedOpen, name, true, true);
}

TEST(NamedObjectsEndToEnd, AListenerNameTakenFirstFailsTheStartWithOneLine)
{
    for (const Squat& s : kSquats) {
        for (bool refreshName : {true, false}) {
            SCOPED_TRACE(std::string(s.what) + (refreshName ? " as the refresh event" : " as the settings event"));
            ServiceHarness svc(L"listenertaken");
            const std::wstring name = refreshName ? refreshEventOf(svc) : settingsEventOf(svc);
            kh_test::OwnedHandle first(squat(s, name));
            ASSERT_NE(first.get(), nullptr);
            ASSERT_TRUE(svc.install());
            EXPECT_TRUE(startEndsStopped(svc)) << logTail(svc);
            SERVICE_STATUS st = svc.status();
            EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
            EXPECT_EQ(st.dwServiceSpecificExitCode, 9u) << "the configuration listener";
            EXPECT_TRUE(svc.waitProcessGone(15000)) << "no service left spinning";
            EXPECT_EQ(countOf(svc.errorLog(), L"Named object refused " + name + L": "), 1u)
                << narrow(svc.errorLog());
            EXPECT_NE(svc.debugLog().find(L"GloabInit initCommunicateTunewell fail"), std::wstring::npos)
                << logTail(svc);
            EXPECT_EQ(svc.debugLog().find(L"get EventFreshBtnFuncsFromReg"), std::wstring::npos) << logTail(svc);
            EXPECT_FALSE(svc.readyNow());
            ASSERT_TRUE(removeStopped(svc));
        }
    }
}

// The ready event only tells the configuration program that the service is
// up: a name taken first is refused and the service runs on without it.
TEST(NamedObjectsEndToEnd, AReadyEventNameTakenFirstIsRefusedAndTheServiceRunsOn)
{
    for (const Squat& s : kSquats) {
        SCOPED_TRACE(s.what);
        ServiceHarness svc(L"readytaken");
        kh_test::OwnedHandle first(squat(s, svc.readyEventName()));
        ASSERT_NE(first.get(), nullptr);
        ASSERT_TRUE(svc.install());
        ASSERT_TRUE(svc.start());
        // The error log's line follows the debug log's.
        ASSERT_TRUE(kh_test::waitFor(
            [&] { return countOf(svc.errorLog(), L"Named object refused " + svc.readyEventName() + L": ") > 0; },
            15000))
            << narrow(svc.errorLog()) << logTail(svc);
        EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_EQ(countOf(svc.errorLog(), L"Named object refused " + svc.readyEventName() + L": "), 1u)
            << narrow(svc.errorLog());
        EXPECT_EQ(svc.debugLog().find(L"CreateServiceReadyEvent: success"), std::wstring::npos);
        if (!s.mutex) {
            ResetEvent(first.get());
            EXPECT_FALSE(svc.readyNow()) << "the service never sets the user's event";
        }
        // Buttons and the listener work as ever.
        ASSERT_EQ(svc.sim(L"press 2"), 0);
        EXPECT_TRUE(svc.waitForLog(L"Device::onBtnEvent btnEventIndex(xml configued ButtonEvent)=2")) << logTail(svc);
        ASSERT_EQ(svc.sim(L"release 2"), 0);
        ASSERT_TRUE(setNamedEvent(refreshEventOf(svc)));
        EXPECT_TRUE(svc.waitForLog(L"CCommunicateTunewell::ReadTunewellInfoThread get EventFreshBtnFuncsFromReg"))
            << logTail(svc);
        EXPECT_TRUE(svc.stop()) << logTail(svc);
    }
}

// Signals a few milliseconds apart for a while, as a user's loop sends them:
// one refresh after the burst (two if one lands during it), never one per signal.
TEST(NamedObjectsEndToEnd, ABurstOfRefreshSignalsGivesOneRefreshAfterIt)
{
    ServiceHarness svc(L"burst");
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << logTail(svc);
    // Nothing was there first: the two RFID functions share their events.
    EXPECT_EQ(svc.errorLog().find(L"Named object refused"), std::wstring::npos) << narrow(svc.errorLog());
    const std::wstring refreshLine = L"CCommunicateTunewell::ReadTunewellInfoThread get EventFreshBtnFuncsFromReg";
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(setNamedEvent(refreshEventOf(svc)));
        Sleep(15);
    }
    ASSERT_TRUE(svc.waitForLog(refreshLine)) << logTail(svc);
    // Signals are handled in order: once the settings signal's pass has run,
    // every refresh due to the burst has.
    ASSERT_TRUE(setNamedEvent(settingsEventOf(svc)));
    ASSERT_TRUE(svc.waitForLog(L"CCommunicateTunewell::ReadTunewellInfoThread get EventUpdateSetting")) << logTail(svc);
    EXPECT_LE(countOf(svc.debugLog(), refreshLine), 2u) << logTail(svc, 80);
    EXPECT_TRUE(svc.stop()) << logTail(svc);
}

// The RFID reader's two events have fixed names. A user's objects under
// them fail only the RFID button's presses, never the start; once the names
// are free the next press makes the service's own event and works.
TEST(NamedObjectsEndToEnd, RfidNamesTakenFirstFailOnlyTheRfidPressesUntilFree)
{
    const std::wstring product = L"Software\\Workhaven\\Quillmark";
    const std::wstring button = product + L"\\CurrentFunction\\Normal\\Button1";
    const wchar_t trigger[] = L"Software\\Workhaven\\Scanlatch\\Rfid";
    ASSERT_TRUE(kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, button, 0x15, L"E2e", L"", L""));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, trigger, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    struct CleanUp {
        std::wstring button;
        const wchar_t* trigger;
        ~CleanUp()
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, button.c_str());
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, trigger);
        }
    } cleanUp{button, trigger};

    const std::wstring pressName = UHFRFIDReadCommunication::PRESS_EVENT_NAME;
    const std::wstring releaseName = UHFRFIDReadCommunication::RELEASE_EVENT_NAME;
    kh_test::OwnedHandle userPress(squat(kSquats[1], pressName));
    kh_test::OwnedHandle userRelease(squat(kSquats[0], releaseName));
    ASSERT_NE(userPress.get(), nullptr);
    ASSERT_NE(userRelease.get(), nullptr);

    ServiceHarness svc(L"rfidtaken");
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << logTail(svc);
    // One line each time an RFID function (0x15 and 0x18 on this device) met the name.
    const size_t functions = countOf(svc.debugLog(), L"UHFRFIDReadCommunication::init without a refused event");
    EXPECT_GE(functions, 1u) << logTail(svc);
    for (const std::wstring& name : {pressName, releaseName})
        EXPECT_EQ(countOf(svc.errorLog(), L"Named object refused " + name + L": "), functions)
            << narrow(svc.errorLog());
    ResetEvent(userPress.get());

    hvnsim::State sim;
    ASSERT_TRUE(sim.open(svc.simName()));
    auto ecByte = [&] {
        sim.lock();
        BYTE b = sim.shared()->ecRam[0x35];
        sim.unlock();
        return b;
    };
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    ASSERT_TRUE(svc.waitForLog(L"UHFRFIDReadCommunication::sendEvent 1 fail")) << logTail(svc);
    EXPECT_EQ(WaitForSingleObject(userPress.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the user's event is not set";
    EXPECT_EQ(ecByte() & 1, 0) << "no trigger without the event";
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    ASSERT_TRUE(svc.waitForLog(L"UHFRFIDReadCommunication::sendEvent 2 fail")) << logTail(svc);
    EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));

    userPress.close();
    userRelease.close();
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    EXPECT_TRUE(svc.waitForLog(L"UHFRFIDReadCommunication::sendEvent 1 success")) << logTail(svc);
    EXPECT_TRUE(kh_test::waitFor([&] { return (ecByte() & 1) != 0; }, 5000)) << logTail(svc);
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    EXPECT_TRUE(svc.waitForLog(L"UHFRFIDReadCommunication::sendEvent 2 success")) << logTail(svc);
    EXPECT_TRUE(svc.stop()) << logTail(svc);
}

} // namespace
