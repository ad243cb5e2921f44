// Presses on the simulated device reach the volume, rotation, brightness,
// smart arrow and NVIS functions inside the installed service. Under Wine
// there is no playback device, power scheme or monitor brightness, so those
// presses end in their logged failures; the rest is seen in the programs'
// records and the simulated EC. Runs in a private prefix: it writes the
// machine's current button assignments.
#include "HvnSimState.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using kh_test::ServiceHarness;
using kh_test::commandLineOf;
using kh_test::narrow;
using kh_test::placeRecorder;

namespace {

// The machine's record of BUTTON on the desktop, or with ROOT the console user's.
bool assign(DWORD button, DWORD code, const std::wstring& name, const std::wstring& path, const std::wstring& parameter,
            HKEY root = HKEY_LOCAL_MACHINE)
{
    std::wstring key = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\Normal\\Button" + std::to_wstring(button);
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    auto text = [&](const wchar_t* value, const std::wstring& t) {
        return RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                              static_cast<DWORD>((t.size() + 1) * 2)) == ERROR_SUCCESS;
    };
    bool ok = text(L"Name", name) && text(L"AppPath", path) && text(L"AppParameter", parameter) &&
              RegSetValueExW(k, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), 4) ==
                  ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

BYTE nvisByte(const ServiceHarness& svc)
{
    hvnsim::State sim;
    if (!sim.open(svc.simName()))
        return 0xEE;
    sim.lock();
    BYTE v = sim.shared()->ecRam[0x60];
    sim.unlock();
    return v;
}

} // namespace

TEST(LevelFunctionsEndToEndTest, PressesRunTheLevelAndOrientationFunctionsInTheService)
{
    ServiceHarness svc(L"levels");
    ASSERT_TRUE(svc.copyIn(L"Sightbox.exe"));
    ASSERT_TRUE(svc.copyIn(L"Lampwick.exe"));
    kh_test::writeFileBytes(svc.file(L"Sightbox.settings.txt"), "orientation=90\r\n");
    std::wstring osd = placeRecorder(svc, L"Osd"), rotate = placeRecorder(svc, L"Rotate"),
                 arrow = placeRecorder(svc, L"Arrow");
    ASSERT_TRUE(assign(1, 0x05, L"Volume", osd, L"Up"));
    ASSERT_TRUE(assign(2, 0x07, L"Screen Rotation", rotate, L"180 Degrees"));
    ASSERT_TRUE(assign(4, 0x11, L"Smart Arrow", arrow, L"Up"));
    ASSERT_TRUE(assign(5, 0x12, L"NVIS Switch", L"", L"11,1"));
    ASSERT_TRUE(assign(6, 0x14, L"Brightness with NVIS", osd, L"Down"));

    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_EQ(svc.sim(L"ec set 0x60 0x03"), 0); // NVIS panel in day mode
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << narrow(svc.debugLog());
    EXPECT_TRUE(svc.waitForLog(L"Func0012NvisSwitch::init success, device support NVIS"));
    EXPECT_EQ(nvisByte(svc), 0x83) << "the service controls the NVIS mode";

    auto click = [&](int bit) {
        ASSERT_EQ(svc.sim(L"press " + std::to_wstring(bit)), 0);
        ASSERT_EQ(svc.sim(L"release " + std::to_wstring(bit)), 0);
    };

    click(0);
    EXPECT_TRUE(svc.waitForLog(L"Func0005Volume::onBtnEvent weType=0 btnEvent=1 m_appParameter=Up"));
    EXPECT_TRUE(svc.waitForLog(L"Func0005Volume::volumeUp m_hvVolumeControl->ajustVolume fail"))
        << "Wine has no playback device";

    click(1);
    EXPECT_TRUE(kh_test::waitFor([&] { return commandLineOf(svc.file(L"Rotate.rec")) == "/ScreenRotation 180"; },
                                 15000))
        << narrow(svc.debugLog());

    // Button 3 is the logon screen's protected one, whose records the start
    // refuses: brightness comes to button 1 through the refresh.
    ASSERT_TRUE(assign(1, 0x0B, L"Brightness", osd, L"Max", HKEY_CURRENT_USER));
    ASSERT_TRUE(kh_test::setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()));
    ASSERT_TRUE(svc.waitForLog(L"Device::onFreshBtnFunctionsEvent Button1 current normal function Name:Brightness"))
        << narrow(svc.debugLog());
    click(0);
    EXPECT_TRUE(svc.waitForLog(L"Func000bBrightness::onBtnEvent weType=0 btnEvent=1 m_appParameter=Max"));
    EXPECT_TRUE(svc.waitForLog(L"HvnWmiBrightnessControl::setBrightness fail, m_initResult=false"))
        << "Wine has neither the power scheme nor monitor brightness";

    click(3);
    EXPECT_TRUE(kh_test::waitFor([&] { return commandLineOf(svc.file(L"Arrow.rec")) == "0,0,0,39"; }, 15000))
        << "up on a screen turned by 90 degrees is right\n" << narrow(svc.debugLog());

    click(4);
    EXPECT_TRUE(kh_test::waitFor([&] { return nvisByte(svc) == 0x81; }, 15000)) << narrow(svc.debugLog());

    click(5);
    EXPECT_TRUE(svc.waitForLog(L"Func000bBrightness::onBtnEvent weType=0 btnEvent=1 m_appParameter=Down"));
    EXPECT_TRUE(svc.waitForLog(L"Func000bBrightness::brightnessDown HvnSmartBrightnessControl::ajustBrightness fail"));

    EXPECT_TRUE(svc.stop()) << "state " << svc.state() << "\n" << narrow(svc.debugLog());
    EXPECT_EQ(nvisByte(svc), 0x01) << "the EC controls the mode again, which stays NVIS";
}
