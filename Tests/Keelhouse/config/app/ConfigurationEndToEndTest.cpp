// The configuration screen over the sample device configuration: a person
// opens it from the tray icon, picks a hardware button and a tile, presses
// OK, and the running service runs the new function on the next press.
// Screenshots of the screen in both themes go to build/artifacts.
#include "CTunewellDlg.h"
#include "ConfigurationUIBase.h"
#include "DisplayOrientation.h"
#include "LayerActionButton.h"
#include "LayerDeviceButton.h"
#include "LayerPanelFunctionInfo.h"
#include "LayerPanelFunctionTile.h"
#include "HvnFunctionInfoControl0002Customize.h"
#include "HvnFunctionInfoRadioControl.h"
#include "HvnFunctionInfoSettingsControl.h"
#include "resource.h"
#include "QMVersion.h"
#include "CQMXml.h"
#include "TunewellGlobals.h"
#include "WlGdi.h"

#include "CutRecord.h"
#include "ConfigTestSupport.h"
#include "DialogDriver.h"
#include "MainDialogRun.h"
#include "MainDialogSupport.h"
#include "ScreenDriving.h"
#include "ScreenPicture.h"
#include "RegistryClock.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"
#include "TestSupport.h"
#include "ToolRecord.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <thread>

using namespace cfg_test;

namespace {

// Wine reports orientation 0 on every screen; a tablet held upright reports 90 degrees.
bool orientationOfTheScreen(DWORD& o)
{
    o = GetSystemMetrics(SM_CXSCREEN) < GetSystemMetrics(SM_CYSCREEN) ? 1 : 0;
    return true;
}

void setTheme(DWORD theme)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\Settings").c_str(), L"themeMode", REG_DWORD,
                    &theme, sizeof theme);
}

// The editor on the information panel that serves CODE.
template <class Editor>
Editor* editorOf(CTunewellDlg& dlg, DWORD code)
{
    auto* info = dynamic_cast<LayerPanelFunctionInfo*>(dlg.configurationUI()->getLayer(6));
    if (info)
        for (HvnFunctionInfoControlBase* e : info->editors())
            if (e->functionCode() == code)
                return dynamic_cast<Editor*>(e);
    return nullptr;
}

// Saves the screen once its tiles and buttons have painted, as
// build/artifacts/NAME-<width>x<height>.png; false when it never painted.
bool saveScreen(CTunewellDlg& dlg, const std::wstring& name)
{
    ScreenPicture painted = paintedScreen(dlg);
    return !painted.empty() && savePicture(painted, name + L"-" + std::to_wstring(painted.width) + L"x" +
                                                        std::to_wstring(painted.height));
}

// What one pass over the shown screen reached: the screen shown, button
// selected, tile given, screen hidden by OK.
struct ScreenSteps {
    bool shown = false, selected = false, assigned = false, hidden = false;
};

class SampleDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearAssignments();
        setExeFolderPath(); // the skin beside the test program
        setWmiOSVersionQueryForTest(&windows11Version);
        setDisplayOrientationQueryForTest(&orientationOfTheScreen);
    }
    void TearDown() override
    {
        setWmiOSVersionQueryForTest(nullptr);
        setDisplayOrientationQueryForTest(nullptr);
        cfg_test::closeReadyEvent();
        clearAssignments();
        setTheme(0);
    }
    // Runs the main dialog with DRIVE on a second thread; DRIVE ends it.
    template <class Drive>
    void run(Drive drive)
    {
        gNcPaintHideCount = 2;
        cfg_test::openReadyEvent();
        CTunewellDlg dlg;
        runMainDialog(dlg, [&] {
            if (kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
                drive(dlg);
        });
        cfg_test::closeReadyEvent();
    }
    // A left press on the tray icon, as the shell reports it; true once the
    // screen shows, painted with the background of THEME.
    static bool openFromTray(CTunewellDlg& dlg, DWORD theme = 0)
    {
        PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
        if (!kh_test::waitFor([&] { return IsWindowVisible(dlg.hwnd()) != FALSE; }, 20000))
            return false;
        COLORREF background = theme == 1 ? 0xE3E3E3 : 0x1D1814;
        return kh_test::waitFor(
            [&] { return screenPixelOnUi(2, 2) == background; },
            20000);
    }
    // What the screen shows of button NUMBER's desktop when shown from the tray,
    // then left with Cancel; 0 when it did not show.
    static DWORD shownThenCancelled(CTunewellDlg& dlg, int number)
    {
        DWORD shown = 0;
        if (!openFromTray(dlg)) {
            ADD_FAILURE() << "waited 40 s for the screen to show from the tray";
            return 0;
        }
        if (HvnDeviceButtonIcon* b = deviceButton(dlg, number))
            shown = b->m_currentNormal.FunctionCode;
        auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
        click(actions->button(2).hwnd()); // Cancel
        if (!kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000)) {
            ADD_FAILURE() << "waited 20 s for Cancel to hide the screen";
            return 0;
        }
        return shown;
    }
    // From the tray: button BUTTONID, the tile of CODE, OK; R says how far it got.
    static void giveButtonTileAndOk(CTunewellDlg& dlg, DWORD buttonId, DWORD code, ScreenSteps& r)
    {
        HvnDeviceButtonIcon* button = nullptr;
        if (!(r.shown = openFromTray(dlg)) || !(button = deviceButton(dlg, buttonId)))
            return;
        click(button->hwnd());
        if (!(r.selected = kh_test::waitFor([&] { return button->isSelected(); }, 20000)))
            return;
        HWND tile = tileOf(dlg, code);
        if (!tile)
            return;
        click(tile);
        r.assigned = kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == code; }, 20000);
        auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
        click(actions->button(1).hwnd()); // OK
        r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
    }
};

// Both themes of the sample device's screen, left with Default and Cancel,
// without a service: the program's events and identity as the service
// leaves them.
TEST_F(SampleDevice, ScreenInBothThemes)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
    // Default puts back only what the service wrote as the device's default.
    ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"DefaultFunction", WT_NORMAL, 1,
                                cfg_test::funcOf(5, 0x05, L"Volume", L"Up")));
    CQMXml::getInstance().m_installPath = kh_test::binDir();
    for (DWORD theme : {0u, 1u}) {
        SCOPED_TRACE(theme);
        setTheme(theme);
        bool shown = false, saved = false, defaulted = false, left = false;
        COLORREF corner = 0;
        run([&](CTunewellDlg& dlg) {
            shown = openFromTray(dlg, theme);
            if (!shown)
                return;
            corner = screenPixelOnUi(2, 2);
            saved = saveScreen(dlg, theme == 1 ? L"configuration-light" : L"configuration-dark");

            // Default puts back the device's assignment, Cancel leaves.
            HvnDeviceButtonIcon* button = deviceButton(dlg, 1);
            HWND unused = tileOf(dlg, 0x01);
            auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
            if (!button || !unused || !actions)
                return;
            click(button->hwnd());
            click(unused);
            kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == 0x01; }, 20000);
            click(actions->button(3).hwnd());
            defaulted = kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == 0x05; }, 20000);
            click(actions->button(2).hwnd());
            left = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(corner, theme == 1 ? 0xE3E3E3u : 0x1D1814u);
        EXPECT_TRUE(saved);
        EXPECT_TRUE(defaulted);
        EXPECT_TRUE(left);
    }
}

// The orientation the display reports in the tests that turn the screen.
std::atomic<DWORD> gReported(0);

bool reportedOrientation(DWORD& o)
{
    o = gReported;
    return true;
}

// Puts the pointer where no control is, so that nothing shows a hover look.
void parkPointer()
{
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, 1);
}

// A turn while the screen shows (a display change, or a tray click once the
// display reports another orientation) draws every control anew in its new
// place: the screen then shows exactly what a fresh show at that
// orientation shows, one tile framed as selected.
TEST_F(SampleDevice, ATurnWhileShownLooksAsAFreshShowAtThatTurn)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
    CQMXml::getInstance().m_installPath = kh_test::binDir();
    setDisplayOrientationQueryForTest(&reportedOrientation);
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const DWORD upright = cx < cy ? 1 : 0, turned = upright + 2;
    std::vector<std::string> findings;
    run([&](CTunewellDlg& dlg) {
        HWND h = dlg.hwnd();
        parkPointer();
        // What a hidden screen shown at each orientation draws: the pictures to compare with.
        ScreenPicture fresh[4];
        for (DWORD o : {turned, upright}) {
            gReported = o;
            if (!openFromTray(dlg) || (fresh[o] = paintedScreen(dlg)).empty()) {
                findings.push_back("the screen shown at orientation " + std::to_string(o) + " never painted");
                return;
            }
            if (o == turned) {
                PostMessageW(h, WM_HIDE_QM_UI, 0, 0);
                if (!kh_test::waitFor([&] { return !IsWindowVisible(h); }, 20000)) {
                    findings.push_back("the screen was not hidden");
                    return;
                }
            }
        }
        struct {
            const char* by;
            DWORD to;
        } turns[] = {{"a display change", turned}, {"a tray click", upright}};
        for (const auto& turn : turns) {
            const std::string at = std::string("turned to ") + std::to_string(turn.to) + " by " + turn.by;
            gReported = turn.to;
            if (turn.to == turned)
                SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy));
            else
                PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
            if (!kh_test::waitFor([&] { return dlg.configurationUI()->getOrientation() == static_cast<int>(turn.to); },
                                  20000)) {
                findings.push_back(at + ": not laid out for it");
                return;
            }
            ScreenPicture seen;
            if (!waitForScreen(dlg, fresh[turn.to], seen, 30000)) {
                const std::wstring screen = std::to_wstring(cx) + L"x" + std::to_wstring(cy);
                const std::wstring name = L"turned-" + std::to_wstring(turn.to) + L"-while-shown-" + screen;
                savePicture(seen, name);
                savePicture(fresh[turn.to], L"turned-" + std::to_wstring(turn.to) + L"-fresh-" + screen);
                findings.push_back(at + ": after 30 s the screen differs from a fresh show (build/artifacts/" +
                                   kh_test::utf8(name) + ".png) in" + differences(dlg, seen, fresh[turn.to]));
            }
        }
    });
    for (const std::string& f : findings)
        ADD_FAILURE() << f;
}

// Chooses THEME (1 light, 0 dark) in Settings from the tray and confirms it;
// the service then copies the user's choice for the machine. Empty when it
// took, else the step that did not.
std::string chooseTheme(CTunewellDlg& dlg, DWORD theme)
{
    PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
    HWND settings = nullptr;
    if (!kh_test::waitFor([&] { return (settings = cfg_test::findShownDialog(L"Settings")) != nullptr; }, 20000))
        return "Settings did not open";
    CheckRadioButton(settings, IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT,
                     theme == 1 ? IDC_SETTINGS_LIGHT : IDC_SETTINGS_DARK);
    PostMessageW(settings, WM_COMMAND, IDOK, 0);
    if (!kh_test::waitFor([&] { return !IsWindow(settings); }, 20000))
        return "Settings did not close on OK; the dialog's thread holds:" +
               threadWindows(GetWindowThreadProcessId(dlg.hwnd(), nullptr));
    setTheme(theme);
    return std::string();
}

// Light or Dark chosen in Settings reaches every control of the screen at
// its next paint, whether the screen was shown at the time or hidden: the
// screen then shows what a screen started in that theme shows.
TEST_F(SampleDevice, AThemeChosenInSettingsReachesEveryControl)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
    CQMXml::getInstance().m_installPath = kh_test::binDir();
    // The service's own record: the assignments are the device's.
    const std::wstring settingsKey = std::wstring(kProductKey) + L"\\Settings";
    const wchar_t device[] = L"Device";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"SettingBased", REG_SZ, device, sizeof device),
              ERROR_SUCCESS);
    struct Cleanup {
        const std::wstring& key;
        ~Cleanup()
        {
            RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SettingBased");
        }
    } cleanup{settingsKey};
    parkPointer();
    ScreenPicture started[2];
    for (DWORD theme : {0u, 1u}) {
        setTheme(theme);
        run([&](CTunewellDlg& dlg) {
            if (openFromTray(dlg, theme))
                started[theme] = paintedScreen(dlg);
        });
        ASSERT_FALSE(started[theme].empty()) << "the screen started in theme " << theme << " never painted";
    }
    setTheme(0);
    std::vector<std::string> findings;
    run([&](CTunewellDlg& dlg) {
        HWND h = dlg.hwnd();
        if (!openFromTray(dlg) || paintedScreen(dlg).empty()) {
            findings.push_back("the screen never painted");
            return;
        }
        struct {
            bool shown;
            DWORD to;
        } changes[] = {{true, 1}, {true, 0}, {false, 1}, {false, 0}};
        for (const auto& change : changes) {
            const std::string at = std::string(change.to == 1 ? "light" : "dark") + " chosen while the screen was " +
                                   (change.shown ? "shown" : "hidden");
            if (!change.shown) {
                PostMessageW(h, WM_HIDE_QM_UI, 0, 0);
                if (!kh_test::waitFor([&] { return !IsWindowVisible(h); }, 20000)) {
                    findings.push_back(at + ": the screen was not hidden");
                    return;
                }
            }
            std::string refused = chooseTheme(dlg, change.to);
            if (!refused.empty()) {
                findings.push_back(at + ": " + refused);
                return;
            }
            if (!change.shown && !openFromTray(dlg, change.to)) {
                findings.push_back(at + ": the screen did not show again");
                return;
            }
            ScreenPicture seen;
            if (!waitForScreen(dlg, started[change.to], seen, 30000)) {
                const std::wstring name = std::wstring(L"theme-") + (change.to == 1 ? L"light" : L"dark") +
                                          (change.shown ? L"-chosen-while-shown" : L"-chosen-while-hidden");
                savePicture(seen, name);
                findings.push_back(at + ": after 30 s the screen differs from one started in that theme " +
                                   "(build/artifacts/" + kh_test::utf8(name) + ".png) in" +
                                   differences(dlg, seen, started[change.to]));
            }
        }
    });
    for (const std::string& f : findings)
        ADD_FAILURE() << f;
}

// The test service's events carry its name; the program's carry none. A
// relay passes on every refresh the program sets while it lives; held, it
// keeps them back, as a paused service would not see them, and passes one
// on when let go.
class RefreshRelay {
public:
    explicit RefreshRelay(const kh_test::ServiceHarness& svc)
        : m_target(OpenEventW(EVENT_MODIFY_STATE, FALSE,
                              (L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg____" + svc.serviceName()).c_str())),
          m_relaying(true), m_held(false), m_waiting(false)
    {
        m_thread = std::thread([this] {
            while (m_relaying) {
                if (WaitForSingleObject(m_events.refresh, 100) == WAIT_OBJECT_0)
                    m_waiting = true;
                if (m_waiting && !m_held && m_target) {
                    m_waiting = false;
                    SetEvent(m_target);
                }
            }
        });
    }
    void hold() { m_held = true; }
    void letGo() { m_held = false; }
    // A refresh the program set while held, not passed on yet.
    bool holdsOne() const { return m_waiting; }
    ~RefreshRelay()
    {
        m_relaying = false;
        m_thread.join();
        if (m_target)
            CloseHandle(m_target);
    }
    RefreshRelay(const RefreshRelay&) = delete;
    RefreshRelay& operator=(const RefreshRelay&) = delete;
    bool ok() const { return m_target != nullptr && m_events.ok(); }

private:
    cfg_test::ServiceEvents m_events;
    HANDLE m_target;
    std::atomic<bool> m_relaying, m_held, m_waiting;
    std::thread m_thread;
};

// The service running on the sample device, its folder the program's
// install path as on the device; false when a step did not take.
bool startSampleService(kh_test::ServiceHarness& svc)
{
    if (svc.sim(L"set model QM-T10") != 0 || !svc.install() || !svc.start() || !svc.waitReady())
        return false;
    CQMXml::getInstance().m_installPath = svc.file(L"").substr(0, svc.file(L"").size() - 1);
    return true;
}

// The whole road: tray icon, button, tile, OK; the service takes the new
// assignment and runs it on the next press.
TEST_F(SampleDevice, AButtonConfiguredOnScreenRunsItsNewFunction)
{
    kh_test::ServiceHarness svc(L"cfge2e");
    ASSERT_TRUE(startSampleService(svc));
    RefreshRelay relay(svc);
    ASSERT_TRUE(relay.ok());

    ScreenSteps r;
    run([&](CTunewellDlg& dlg) { giveButtonTileAndOk(dlg, 6, 0x01, r); });
    EXPECT_TRUE(r.shown);
    EXPECT_TRUE(r.selected);
    EXPECT_TRUE(r.assigned);
    EXPECT_TRUE(r.hidden);

    std::string log;
    EXPECT_TRUE(svc.waitForLog(L"Device::onFreshBtnFunctionsEvent exit"));
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_TRUE(svc.waitForLog(L"FuncMgr::onBtnEvent FunctionCode=0x0001 Name=Unused"));
    EXPECT_TRUE(svc.stop());
}

// The stored current record of button ID in WT of ROOT, or false.
bool storedRecord(HKEY root, DWORD wt, DWORD id, FuncData* out)
{
    *out = FuncData();
    return QMReg().readBtnFuncData(root, BCT_CURRENT, wt, id, *out) == RecordRead::Whole;
}

std::string describe(const FuncData& f)
{
    return kh_test::utf8((f.Name + L"|" + std::to_wstring(f.FunctionCode) + L"|" + f.AppPath + L"|" + f.AppParameter)
                             .c_str());
}

// "none", or the stored record of button ID in WT of ROOT.
std::string storedText(HKEY root, DWORD wt, DWORD id)
{
    FuncData f;
    return storedRecord(root, wt, id, &f) ? describe(f) : "none";
}

// How many refreshes the service has finished.
size_t refreshesDone(const kh_test::ServiceHarness& svc)
{
    size_t n = 0;
    for (const std::wstring& line : svc.debugLines())
        if (line.find(L"Device::onFreshBtnFunctionsEvent exit") != std::wstring::npos)
            ++n;
    return n;
}

// The service's log from line FROM on holds TEXT.
bool logSince(const kh_test::ServiceHarness& svc, size_t from, const std::wstring& text, DWORD ms = 15000)
{
    return kh_test::waitFor(
        [&] {
            std::vector<std::wstring> lines = svc.debugLines();
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].find(text) != std::wstring::npos)
                    return true;
            return false;
        },
        ms);
}

// What OK stores is, record by record and whole, what the screen showed,
// and what the running service then runs, in both modes. The hive that does
// not count holds older records of other functions: in Device mode the
// user's own key (which the service copies from), in User mode the
// machine's. A stored record the service refused at its start shows as the
// default it runs, and Fn chosen on the desktop, which the screen pairs with
// the Fn layer, is taken whole.
TEST_F(SampleDevice, TheScreensRecordsAreWhatOkStoresAndWhatTheServiceRuns)
{
    kh_test::ScratchDir programs(L"okprograms");
    const std::wstring chosen = programs.file(L"Chosen.exe"), earlier = programs.file(L"Earlier.exe");
    ASSERT_TRUE(kh_test::writeFileBytes(chosen, "MZ"));
    ASSERT_TRUE(kh_test::writeFileBytes(earlier, "MZ"));
    enum Action { DEFAULT, RADIO, BROWSE };
    for (const wchar_t* based : {L"Device", L"User"}) {
        SCOPED_TRACE(kh_test::utf8(based));
        const bool user = std::wstring(based) == L"User";
        const HKEY counted = user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const HKEY older = user ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        clearAssignments();
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\Settings").c_str(), L"SettingBased",
                        REG_SZ, based, static_cast<DWORD>((wcslen(based) + 1) * sizeof(wchar_t)));
        // Fn, which button 5's layout excludes, stored before the service starts.
        ASSERT_TRUE(cfg_test::store(counted, L"CurrentFunction", WT_NORMAL, 5, cfg_test::funcOf(3, 0x03, L"Fn")));

        kh_test::ServiceHarness svc(L"okwhole");
        kh_test::LogTailOnFailure tail(svc);
        ASSERT_TRUE(startSampleService(svc));
        RefreshRelay relay(svc);
        ASSERT_TRUE(relay.ok());
        FuncData default1, default2;
        QMReg reg;
        ASSERT_TRUE(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 1, default1) == RecordRead::Whole);
        ASSERT_TRUE(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 2, default2) == RecordRead::Whole);

        // The refused record: the screen shows the default the service runs.
        {
            FuncData default5;
            ASSERT_TRUE(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 5, default5) == RecordRead::Whole);
            ASSERT_NE(default5.FunctionCode, 0x03u);
            DWORD shown = 0;
            run([&](CTunewellDlg& dlg) {
                if (!openFromTray(dlg))
                    return;
                if (HvnDeviceButtonIcon* b = deviceButton(dlg, 5))
                    shown = b->m_currentNormal.FunctionCode;
                auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
                click(actions->button(2).hwnd()); // Cancel
                kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
            });
            EXPECT_EQ(shown, default5.FunctionCode);
            size_t mark = svc.debugLines().size();
            ASSERT_EQ(svc.sim(L"press 4"), 0);
            ASSERT_EQ(svc.sim(L"release 4"), 0);
            wchar_t ran[64] = {};
            _snwprintf(ran, 63, L"FuncMgr::onBtnEvent FunctionCode=0x%04x ", default5.FunctionCode);
            EXPECT_TRUE(logSince(svc, mark, ran));
        }

        FuncData volumeDown = default1;
        volumeDown.AppParameter = L"Down";
        FuncData hotKey = cfg_test::funcOf(12, 0x0C, L"Hot Key", L"17,0,16,0,67,0,1");
        hotKey.AppPath = svc.file(L"HotKey.exe");
        FuncData brightnessMax = cfg_test::funcOf(11, 0x0B, L"Brightness", L"Max");
        brightnessMax.AppPath = svc.file(L"Osd.exe");
        FuncData customize = cfg_test::funcOf(2, 0x02, L"Customize", L"/x");
        customize.AppPath = earlier;
        FuncData calculator = cfg_test::funcOf(6, 0x06, L"Calculator");
        calculator.AppPath = L"C:\\windows\\system32\\calc.exe";
        FuncData volumeUp = volumeDown, customizeChosen = customize;
        volumeUp.AppParameter = L"Up";
        customizeChosen.AppPath = chosen;
        struct Case {
            const char* what;
            Action action;
            // Button 1's and 2's desktop records in the hive that counts and
            // in the other one; button 1's once the screen's choice is made.
            FuncData shown1, shown2, older1, older2, chosen1;
        } cases[] = {
            {"Default", DEFAULT, volumeDown, brightnessMax, hotKey, hotKey, default1},
            {"a radio", RADIO, volumeDown, brightnessMax, hotKey, hotKey, volumeUp},
            {"Browse", BROWSE, customize, brightnessMax, calculator, hotKey, customizeChosen},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            clearAssignments();
            // Older in time too: a user's record newer than the machine's
            // would be one the service has yet to copy.
            ASSERT_TRUE(cfg_test::store(older, L"CurrentFunction", WT_NORMAL, 1, c.older1));
            ASSERT_TRUE(cfg_test::store(older, L"CurrentFunction", WT_NORMAL, 2, c.older2));
            ASSERT_TRUE(cfg_test::store(counted, L"CurrentFunction", WT_NORMAL, 1, c.shown1));
            ASSERT_TRUE(cfg_test::store(counted, L"CurrentFunction", WT_NORMAL, 2, c.shown2));
            const size_t before = refreshesDone(svc);
            struct {
                std::string shown1, chosen1;
                bool hidden = false;
            } r;
            run([&](CTunewellDlg& dlg) {
                HvnDeviceButtonIcon* button = nullptr;
                if (!openFromTray(dlg) || !(button = deviceButton(dlg, 1)))
                    return;
                r.shown1 = describe(button->m_currentNormal);
                click(button->hwnd());
                if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000))
                    return;
                auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
                if (c.action == DEFAULT) {
                    click(actions->button(3).hwnd());
                } else if (c.action == RADIO) {
                    auto* editor = editorOf<HvnFunctionInfoRadioControl>(dlg, 0x05);
                    if (!editor || !editor->radio(0))
                        return;
                    click(editor->radio(0)->hwnd()); // Up
                } else {
                    auto* editor = editorOf<HvnFunctionInfoControl0002Customize>(dlg, 0x02);
                    HWND open = nullptr;
                    if (!editor)
                        return;
                    click(editor->m_appPathSetButton.hwnd());
                    if (!kh_test::waitFor([&] { return (open = findShownDialog(L"Open")) != nullptr; }, 20000))
                        return;
                    SendMessageW(fileNameBox(open), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
                    PostMessageW(open, WM_COMMAND, IDOK, 0);
                }
                kh_test::waitFor([&] { return describe(button->m_currentNormal) == describe(c.chosen1); }, 20000);
                r.chosen1 = describe(button->m_currentNormal);
                click(actions->button(1).hwnd()); // OK
                r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
            });
            EXPECT_EQ(r.shown1, describe(c.shown1));
            EXPECT_EQ(r.chosen1, describe(c.chosen1));
            ASSERT_TRUE(r.hidden);
            ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000))
                << "the service's refresh after OK";

            // Button 2, left alone, keeps the record the screen showed (in
            // Device mode another administrator's); Default gives it its own.
            // The hive that does not count was written first (above), so on
            // the user's basis the refresh copies the user's record too.
            const FuncData& kept2 = c.action == DEFAULT ? default2 : c.shown2;
            EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 1), describe(c.chosen1));
            EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 2), describe(kept2));
            EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 1), describe(c.chosen1));
            EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 2),
                      user || c.action == DEFAULT ? describe(kept2) : std::string("none"));
            if (c.action != BROWSE) {
                size_t mark = svc.debugLines().size();
                ASSERT_EQ(svc.sim(L"press 0"), 0);
                ASSERT_EQ(svc.sim(L"release 0"), 0);
                EXPECT_TRUE(logSince(svc, mark,
                                     L"FuncMgr::onBtnEvent FunctionCode=0x0005 Name=Volume AppPath=" +
                                         c.chosen1.AppPath + L" AppParameter=" + c.chosen1.AppParameter));
            }
        }

        // Fn chosen on button 6's desktop: the screen pairs its Fn layer,
        // and the service takes both.
        clearAssignments();
        const size_t before = refreshesDone(svc), mark = svc.debugLines().size();
        bool hidden = false;
        run([&](CTunewellDlg& dlg) {
            HvnDeviceButtonIcon* button = nullptr;
            if (!openFromTray(dlg) || !(button = deviceButton(dlg, 6)))
                return;
            click(button->hwnd());
            HWND fn = tileOf(dlg, 0x03);
            if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000) || !fn)
                return;
            click(fn);
            if (!kh_test::waitFor([&] { return button->m_currentFn.FunctionCode == 0x03; }, 20000))
                return;
            auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
            click(actions->button(1).hwnd());
            hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
        });
        ASSERT_TRUE(hidden);
        ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000));
        for (DWORD wt : {WT_NORMAL, WT_FN}) {
            FuncData f;
            EXPECT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, wt, 6, &f) && f.FunctionCode == 0x03) << wt;
        }
        EXPECT_FALSE(logSince(svc, mark, L"refused", 0));
        EXPECT_TRUE(logSince(svc, mark, L"Device::onFreshBtnFunctionsEvent Button6 current fn function Name:Fn"));
        ASSERT_EQ(svc.sim(L"press 5"), 0);
        ASSERT_EQ(svc.sim(L"release 5"), 0);
        EXPECT_TRUE(logSince(svc, mark, L"FuncMgr::onBtnEvent FunctionCode=0x0003"));
        EXPECT_TRUE(svc.stop());
    }
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\Settings").c_str(), L"SettingBased");
}

// Stores F for button ID's desktop in the machine's hive as a key made anew:
// Wine keeps a key's write time when a value is set to what it holds.
bool storeMachineAfresh(DWORD id, const FuncData& f)
{
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\CurrentFunction\\Normal\\Button" + std::to_wstring(id);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, id, f);
}

const wchar_t kSettingsKey[] = L"Software\\Workhaven\\Quillmark\\Settings";
const wchar_t kRunningKey[] = L"Software\\Workhaven\\Quillmark\\Running";

void storeBasis(const wchar_t* based)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SettingBased", REG_SZ, based,
                    static_cast<DWORD>((wcslen(based) + 1) * sizeof(wchar_t)));
}

// The Running key's owner as a SID string, or what went wrong.
std::string runningKeyOwner()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunningKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "no key";
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::string out = "no owner";
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) ==
            ERROR_SUCCESS &&
        owner) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(owner, &text)) {
            out = kh_test::utf8(text);
            LocalFree(text);
        }
    }
    LocalFree(sd);
    RegCloseKey(key);
    return out;
}

// Device mode, the service's copy late (its refreshes held back): button 1
// becomes Calculator, OK; the screen shown again shows the user's newer
// record; button 2 becomes Unused, OK. That OK keeps button 1's record, so
// the copy, once the service gets to it, takes both and a press runs
// Calculator.
TEST_F(SampleDevice, TheScreensRecordsShownBeforeTheServicesCopyAreKeptByTheNextOk)
{
    clearAssignments();
    storeBasis(L"Device");
    kh_test::ServiceHarness svc(L"okshown");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(startSampleService(svc));
    RefreshRelay relay(svc);
    ASSERT_TRUE(relay.ok());
    relay.hold();
    const size_t before = refreshesDone(svc);
    struct {
        std::string failed; // the step that did not take
        DWORD shownAgain1 = 0;
    } r;
    run([&](CTunewellDlg& dlg) {
        auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
        // Button ID given the function of CODE, then OK.
        auto chooseAndOk = [&](DWORD id, DWORD code) {
            HvnDeviceButtonIcon* button = deviceButton(dlg, id);
            if (!button)
                return "no button " + std::to_string(id);
            click(button->hwnd());
            if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000))
                return "button " + std::to_string(id) + " not selected";
            HWND tile = tileOf(dlg, code);
            if (!tile)
                return "no tile " + std::to_string(code);
            click(tile);
            if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == code; }, 20000))
                return "button " + std::to_string(id) + " never took " + std::to_string(code);
            click(actions->button(1).hwnd());
            if (!kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000))
                return std::string("the screen not hidden after OK");
            return std::string();
        };
        if (!openFromTray(dlg)) {
            r.failed = "first show";
            return;
        }
        if (!(r.failed = chooseAndOk(1, 0x06)).empty())
            return;
        if (!kh_test::waitFor([&] { return relay.holdsOne(); }, 20000)) {
            r.failed = "the first OK's refresh";
            return;
        }
        if (!openFromTray(dlg)) {
            r.failed = "second show";
            return;
        }
        if (HvnDeviceButtonIcon* b = deviceButton(dlg, 1))
            r.shownAgain1 = b->m_currentNormal.FunctionCode;
        r.failed = chooseAndOk(2, 0x01);
    });
    ASSERT_EQ(r.failed, "");
    EXPECT_EQ(r.shownAgain1, 0x06u) << "the user's newer record, shown again";
    EXPECT_EQ(refreshesDone(svc), before) << "the service refreshed while held back";
    ASSERT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 1), "none") << "the service copied while held back";
    EXPECT_NE(storedText(HKEY_CURRENT_USER, WT_NORMAL, 1), "none");

    relay.letGo();
    ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000))
        << "the service's refresh once let go";
    FuncData f;
    EXPECT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, WT_NORMAL, 1, &f) && f.FunctionCode == 0x06)
        << storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 1);
    EXPECT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, WT_NORMAL, 2, &f) && f.FunctionCode == 0x01)
        << storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 2);
    size_t mark = svc.debugLines().size();
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    EXPECT_TRUE(logSince(svc, mark, L"FuncMgr::onBtnEvent FunctionCode=0x0006"));
    EXPECT_TRUE(svc.stop());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SettingBased");
}

// The screen's records of buttons 1 and 2 on the desktop as it shows them,
// after choosing Unused for button 1 and pressing OK when CHOOSE is set
// (else Cancel); empty texts when a step did not take.
struct ScreenRun {
    std::string shown1, shown2, chosen1;
    bool hidden = false;
};

// The screen, its OK and the press that follows work on the basis the
// running service started with, whatever the machine's copy says by now (an
// administrator answered No to the restart); the user's key and the
// machine's hold different records. Once the service's process is killed,
// its record stays and no longer counts: the stored basis does.
TEST_F(SampleDevice, TheScreenAndItsOkWorkOnTheRunningServicesBasisAndADeadOnesDoesNotCount)
{
    struct Case {
        const wchar_t* running;
        const wchar_t* stored;
    } cases[] = {{L"Device", L"User"}, {L"User", L"Device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.running));
        const bool user = std::wstring(c.running) == L"User";
        clearAssignments();
        storeBasis(c.running);
        kh_test::ServiceHarness svc(L"basis");
        kh_test::LogTailOnFailure tail(svc);
        FuncData volumeDown = cfg_test::funcOf(5, 0x05, L"Volume", L"Down");
        volumeDown.AppPath = svc.file(L"Osd.exe");
        FuncData hotKey = cfg_test::funcOf(12, 0x0C, L"Hot Key", L"17,18,0,0,67,0,1");
        hotKey.AppPath = svc.file(L"HotKey.exe");
        FuncData brightnessMax = cfg_test::funcOf(11, 0x0B, L"Brightness", L"Max");
        brightnessMax.AppPath = svc.file(L"Osd.exe");
        // The user's older than the machine's: none waits for the service's copy.
        auto storeBoth = [&] {
            return cfg_test::store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, volumeDown) &&
                   cfg_test::store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2, hotKey) &&
                   kh_test::waitFor(
                       [&] {
                           storeMachineAfresh(1, volumeDown);
                           storeMachineAfresh(2, brightnessMax);
                           return !QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 1) &&
                                  !QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2);
                       },
                       5000);
        };
        // In force from the service's start, each in its own basis.
        ASSERT_TRUE(storeBoth());
        ASSERT_TRUE(startSampleService(svc));
        RefreshRelay relay(svc);
        ASSERT_TRUE(relay.ok());
        storeBasis(c.stored);
        EXPECT_EQ(runningKeyOwner(), "S-1-5-18");
        auto screen = [&](bool choose) {
            ScreenRun r;
            run([&](CTunewellDlg& dlg) {
                HvnDeviceButtonIcon *b1 = nullptr, *b2 = nullptr;
                auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
                if (!openFromTray(dlg) || !(b1 = deviceButton(dlg, 1)) || !(b2 = deviceButton(dlg, 2)) || !actions)
                    return;
                r.shown1 = describe(b1->m_currentNormal);
                r.shown2 = describe(b2->m_currentNormal);
                HWND unused = tileOf(dlg, 0x01);
                if (choose && unused) {
                    click(b1->hwnd());
                    if (!kh_test::waitFor([&] { return b1->isSelected(); }, 20000))
                        return;
                    click(unused);
                    if (!kh_test::waitFor([&] { return b1->m_currentNormal.FunctionCode == 0x01; }, 20000))
                        return;
                    r.chosen1 = describe(b1->m_currentNormal);
                }
                click(actions->button(choose ? 1 : 2).hwnd());
                r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
            });
            return r;
        };

        const size_t before = refreshesDone(svc);
        ScreenRun r = screen(true);
        EXPECT_EQ(r.shown2, describe(user ? hotKey : brightnessMax));
        ASSERT_FALSE(r.chosen1.empty());
        ASSERT_TRUE(r.hidden);
        ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000))
            << "the service's refresh after OK";
        EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 1), r.chosen1);
        if (user) {
            // The user's other records stay theirs.
            EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 2), describe(hotKey));
        } else {
            // The machine's record stays, and no older one of the user's
            // is left for the service to copy over it.
            EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 1), r.chosen1);
            EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 2), describe(brightnessMax));
            EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 2), "none");
        }
        size_t mark = svc.debugLines().size();
        ASSERT_EQ(svc.sim(L"press 1"), 0);
        ASSERT_EQ(svc.sim(L"release 1"), 0);
        EXPECT_TRUE(logSince(svc, mark, user ? L"FuncMgr::onBtnEvent FunctionCode=0x000c" : L"FuncMgr::onBtnEvent FunctionCode=0x000b"));

        // Killed, the service leaves its record behind.
        DWORD pid = 0, bytes = sizeof pid;
        ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kRunningKey, L"ProcessId", RRF_RT_REG_DWORD, nullptr, &pid, &bytes),
                  ERROR_SUCCESS);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        ASSERT_NE(process, nullptr);
        TerminateProcess(process, 9);
        EXPECT_EQ(WaitForSingleObject(process, 15000), WAIT_OBJECT_0);
        CloseHandle(process);
        HKEY left = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunningKey, 0, KEY_READ, &left), ERROR_SUCCESS);
        RegCloseKey(left);
        ASSERT_TRUE(storeBoth());
        ScreenRun after = screen(false);
        EXPECT_EQ(after.shown2, describe(user ? brightnessMax : hotKey)) << "the stored basis, " << kh_test::utf8(c.stored);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRunningKey);
    }
    storeBasis(L"Device");
}

// How a dialog of the test below is opened on the shown screen.
enum Opener { TRAY_SETTINGS, TRAY_ABOUT, SYSTEM_MENU_ABOUT, EDITOR_SETTINGS, EDITOR_BROWSE };

// Gives button 6 the function CODE through its tile and opens the dialog;
// false when a step did not take.
bool openDialog(CTunewellDlg& dlg, Opener opener, DWORD code)
{
    switch (opener) {
    case TRAY_SETTINGS:
        return PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_SETTINGS, 0) != FALSE;
    case TRAY_ABOUT:
        return PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_ABOUT, 0) != FALSE;
    case SYSTEM_MENU_ABOUT:
        return PostMessageW(dlg.hwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0) != FALSE;
    default:
        break;
    }
    HvnDeviceButtonIcon* button = deviceButton(dlg, 6);
    HWND tile = tileOf(dlg, code);
    if (!button || !tile)
        return false;
    click(button->hwnd());
    if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000))
        return false;
    click(tile);
    if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == code; }, 20000))
        return false;
    HWND opens = nullptr;
    if (auto* customize = editorOf<HvnFunctionInfoControl0002Customize>(dlg, code))
        opens = opener == EDITOR_BROWSE ? customize->m_appPathSetButton.hwnd()
                                        : customize->m_appParameterSetButton.hwnd();
    else if (auto* settings = editorOf<HvnFunctionInfoSettingsControl>(dlg, code))
        opens = settings->m_appParameterSetButton.hwnd();
    if (!opens || !kh_test::waitFor([&] { return IsWindowVisible(opens) != FALSE; }, 20000))
        return false;
    click(opens);
    return true;
}

// A box the screen's OK opens: the assignments cannot be written (no
// lasting key can be made under a volatile one).
bool openOkFailureBox(CTunewellDlg& dlg)
{
    HvnDeviceButtonIcon* button = deviceButton(dlg, 6);
    HWND tile = tileOf(dlg, 0x01);
    auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
    if (!button || !tile || !actions)
        return false;
    click(button->hwnd());
    if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000))
        return false;
    click(tile);
    if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == 0x01; }, 20000))
        return false;
    click(actions->button(1).hwnd());
    return true;
}

// A shown message box captioned CAPTION (the screen itself is a dialog
// captioned "Quillmark" too): one with the static text of a message box.
HWND findShownBox(const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search = {caption, nullptr};
    EnumWindows(
        [](HWND top, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            wchar_t cls[16] = {}, title[64] = {};
            GetClassNameW(top, cls, 16);
            InternalGetWindowText(top, title, 64);
            if (lstrcmpW(cls, L"#32770") == 0 && lstrcmpW(title, s->caption) == 0 && IsWindowVisible(top) &&
                GetDlgItem(top, 0xFFFF))
                s->found = top;
            return s->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD userTheme()
{
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(HKEY_CURRENT_USER, (std::wstring(kProductKey) + L"\\Settings").c_str(), L"themeMode",
                     RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS)
        return 99;
    return v;
}

// The service stops, or the user chooses Exit, while a dialog, message box
// or file dialog is open, and nobody closes it: the program cancels each
// one (nothing it holds is written) and ends within 5 s.
TEST_F(SampleDevice, TheProgramEndsWithin5SecondsWhateverIsOpen)
{
    ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
    CQMXml::getInstance().m_installPath = kh_test::binDir();
    enum Box { NO_BOX, HOT_KEY_BOX, SETTINGS_BOX, OK_BOX };
    struct Case {
        const char* name;
        Opener opener;
        DWORD code; // the function whose editor opens it
        const wchar_t* caption;
        Box box;     // a message box opened over it and left open
        bool byExit; // the tray's Exit, or else the service's stop
    } cases[] = {
        {"hot key", EDITOR_SETTINGS, 0x0C, L"Set Hot Key", NO_BOX, false},
        {"hot key message box", EDITOR_SETTINGS, 0x0C, L"Set Hot Key", HOT_KEY_BOX, true},
        {"scanner", EDITOR_SETTINGS, 0x0D, L"Scanner Settings", NO_BOX, false},
        {"customize", EDITOR_SETTINGS, 0x02, L"Customize Parameter Settings", NO_BOX, true},
        {"browse", EDITOR_BROWSE, 0x02, L"Open", NO_BOX, false},
        {"settings", TRAY_SETTINGS, 0, L"Settings", NO_BOX, true},
        {"settings' message box", TRAY_SETTINGS, 0, L"Settings", SETTINGS_BOX, false},
        {"about from the tray", TRAY_ABOUT, 0, L"About Quillmark", NO_BOX, false},
        {"about from the system menu", SYSTEM_MENU_ABOUT, 0, L"About Quillmark", NO_BOX, true},
        {"OK's message box", TRAY_SETTINGS, 0, nullptr, OK_BOX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        const std::wstring userKey = kProductKey;
        RegDeleteTreeW(HKEY_CURRENT_USER, userKey.c_str());
        if (c.box == SETTINGS_BOX || c.box == OK_BOX) {
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, userKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(h);
        }
        struct {
            bool shown = false, opened = false, boxOpen = false, cancelled = false, exiting = false;
        } r;
        ULONGLONG asked = 0;
        CTunewellDlg dlg;
        gNcPaintHideCount = 2;
        cfg_test::openReadyEvent();
        runMainDialog(dlg, [&] {
            if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000) ||
                !(r.shown = openFromTray(dlg)))
                return;
            HWND dialog = nullptr, box = nullptr;
            if (c.box == OK_BOX) {
                r.opened = openOkFailureBox(dlg);
            } else if (openDialog(dlg, c.opener, c.code)) {
                r.opened = kh_test::waitFor(
                    [&] { return (dialog = cfg_test::findShownDialog(c.caption)) != nullptr; }, 20000);
            }
            if (!r.opened)
                return;
            if (c.box == HOT_KEY_BOX) {
                CheckDlgButton(dialog, IDC_HOTKEY_BUTTON_DOWN, BST_UNCHECKED);
                CheckDlgButton(dialog, IDC_HOTKEY_BUTTON_UP, BST_UNCHECKED);
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            if (c.opener == TRAY_SETTINGS && c.box != OK_BOX) {
                // A theme chosen, never confirmed.
                CheckRadioButton(dialog, IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT, IDC_SETTINGS_LIGHT);
                if (c.box == SETTINGS_BOX)
                    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            const wchar_t* boxCaption = c.box == HOT_KEY_BOX ? L"Tunewell" : L"Quillmark";
            if (c.box != NO_BOX)
                r.boxOpen = kh_test::waitFor(
                    [&] { return (box = findShownBox(boxCaption)) != nullptr; }, 20000);
            asked = GetTickCount64();
            if (c.byExit)
                PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_EXIT, 0);
            else
                events.stop();
            r.exiting = kh_test::waitFor([&] { return dlg.isExiting(); }, 20000);
            r.cancelled = (!dialog || !IsWindow(dialog)) && (!box || !IsWindow(box));
        });
        ULONGLONG ended = GetTickCount64();
        cfg_test::closeReadyEvent();
        EXPECT_TRUE(r.shown);
        EXPECT_TRUE(r.opened);
        if (c.box != NO_BOX) {
            EXPECT_TRUE(r.boxOpen);
        }
        EXPECT_TRUE(r.exiting);
        EXPECT_TRUE(r.cancelled);
        EXPECT_GT(asked, 0u);
        if (asked) {
            EXPECT_LT(ended - asked, 5000u);
        }
        // Cancelled, not confirmed: the chosen theme is not stored.
        if (c.opener == TRAY_SETTINGS) {
            EXPECT_EQ(userTheme(), 99u);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, userKey.c_str());
    }
}

// Browse is modal to the screen: owned by it, the screen disabled (so no tap
// or click reaches another button, OK or another dialog) while it is open,
// and the chosen program goes to the button it was opened for.
TEST_F(SampleDevice, BrowseIsModalToTheScreenAndItsChoiceGoesToItsButton)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
    CQMXml::getInstance().m_installPath = kh_test::binDir();
    std::wstring program = kh_test::binDir() + L"\\Tunewell.exe";
    struct {
        bool opened = false, owned = false, screenDisabled = false, chosen = false;
        bool screenBack = false;
        std::wstring path;
    } r;
    run([&](CTunewellDlg& dlg) {
        if (!openFromTray(dlg) || !openDialog(dlg, EDITOR_BROWSE, 0x02))
            return;
        HWND browse = nullptr;
        r.opened = kh_test::waitFor([&] { return (browse = cfg_test::findShownDialog(L"Open")) != nullptr; }, 20000);
        if (!r.opened)
            return;
        r.owned = GetWindow(browse, GW_OWNER) == dlg.hwnd();
        r.screenDisabled = !IsWindowEnabled(dlg.hwnd());
        HWND name = cfg_test::fileNameBox(browse);
        if (name) {
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(program.c_str()));
            PostMessageW(browse, WM_COMMAND, IDOK, 0);
        }
        HvnDeviceButtonIcon* six = deviceButton(dlg, 6);
        r.chosen = six && kh_test::waitFor([&] { return six->m_currentNormal.AppPath == program; }, 20000);
        r.screenBack = kh_test::waitFor([&] { return IsWindowEnabled(dlg.hwnd()) != FALSE; }, 20000);
        if (six)
            r.path = six->m_currentNormal.AppPath;
        if (HvnDeviceButtonIcon* one = deviceButton(dlg, 1)) {
            EXPECT_NE(one->m_currentNormal.AppPath, program);
        }
    });
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.owned);
    EXPECT_TRUE(r.screenDisabled);
    EXPECT_TRUE(r.chosen) << kh_test::utf8(r.path);
    EXPECT_TRUE(r.screenBack);
}

// The characters a text takes in the customization tool's line: a quote or
// backslash goes with a backslash before it.
size_t lineChars(const std::wstring& text)
{
    size_t n = 0;
    for (wchar_t c : text)
        n += c == L'"' || c == L'\\' ? 2 : 1;
    return n;
}

// A Customize record the service cannot hand to its tool (path and
// parameter over 993 characters of the tool's line) is neither run nor
// shown: stored by hand, the screen shows the default that a press runs.
// Through the screen, Settings refuses one character over the limit with
// one box and keeps the dialog; the longest record it takes, with quotes,
// % and non-ASCII in path and parameter, is stored and runs as it is.
// A press of status bit BIT now runs function CODE, by the service's log.
bool pressRuns(kh_test::ServiceHarness& svc, int bit, DWORD code)
{
    size_t mark = svc.debugLines().size();
    if (svc.sim(L"press " + std::to_wstring(bit)) != 0 || svc.sim(L"release " + std::to_wstring(bit)) != 0)
        return false;
    wchar_t ran[64] = {};
    _snwprintf(ran, 63, L"FuncMgr::onBtnEvent FunctionCode=0x%04x ", code);
    return logSince(svc, mark, ran);
}

// An OK made while the service is stopped: its refresh event is heard by
// none, yet the service's next start runs the choice, and a press runs it.
TEST_F(SampleDevice, WhatRunsAfterAStartIsTheChoiceStoredWhileTheServiceWasStopped)
{
    kh_test::ServiceHarness svc(L"okstopped");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(startSampleService(svc));
    ASSERT_TRUE(svc.stop());
    // The program's events as a service leaves them; nothing listens.
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ScreenSteps r;
    run([&](CTunewellDlg& dlg) { giveButtonTileAndOk(dlg, 6, 0x01, r); });
    ASSERT_TRUE(r.shown);
    ASSERT_TRUE(r.selected);
    ASSERT_TRUE(r.assigned);
    ASSERT_TRUE(r.hidden);
    ASSERT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 6), "none") << "nothing heard the OK";
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady());
    EXPECT_TRUE(pressRuns(svc, 5, 0x01)) << "the press of button 6 after the start";
    FuncData machine;
    EXPECT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, WT_NORMAL, 6, &machine) && machine.FunctionCode == 0x01)
        << storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 6);
    EXPECT_TRUE(svc.stop());
}

// Another administrator locks the Security button, then unlocks it, through
// their Settings key and the settings event, while this program runs: the
// screen shown again shows what a press of the Security button then runs.
TEST_F(SampleDevice, WhatRunsUnderAShownScreenFollowsTheSecuritySettingInForce)
{
    const std::wstring settingsKey = std::wstring(kProductKey) + L"\\Settings";
    const DWORD one = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"SecurityButtonProgramable", REG_DWORD, &one,
                              4),
              ERROR_SUCCESS);
    ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 6,
                                cfg_test::funcOf(1, 0x01, L"Unused")));
    kh_test::ServiceHarness svc(L"secshown");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(svc.makeSampleButton6Security());
    ASSERT_TRUE(startSampleService(svc));
    RefreshRelay relay(svc);
    ASSERT_TRUE(relay.ok());
    FuncData default6;
    ASSERT_TRUE(QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 6, default6) == RecordRead::Whole);
    ASSERT_EQ(default6.FunctionCode, 0x0Au) << "button 6 is the Security button";
    struct Step {
        DWORD setting;
        DWORD runs;
        DWORD shown = 0;
        bool inForce = false, pressed = false;
    } steps[] = {{1, 0x01}, {0, 0x0A}, {1, 0x01}};
    run([&](CTunewellDlg& dlg) {
        for (Step& step : steps) {
            // The other administrator's choice, stored as their program
            // stores it (after the machine's) and announced by the event.
            size_t mark = svc.debugLines().size();
            kh_test::clockPast(kh_test::keyTime(HKEY_LOCAL_MACHINE, settingsKey));
            RegSetKeyValueW(HKEY_CURRENT_USER, settingsKey.c_str(), L"SecurityButtonProgramable", REG_DWORD,
                            &step.setting, 4);
            kh_test::setNamedEvent(L"Global\\CTW_Event_Update_Setting____" + svc.serviceName());
            wchar_t line[96] = {};
            _snwprintf(line, 95, L"CCommunicateTunewell::updateSettings SecurityButtonProgramable=%u in force",
                       static_cast<unsigned>(step.setting));
            if (!(step.inForce = logSince(svc, mark, line)))
                return;
            step.shown = shownThenCancelled(dlg, 6);
            step.pressed = pressRuns(svc, 5, step.runs);
        }
    });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.setting);
        EXPECT_TRUE(step.inForce) << "waited for the service to put the setting in force";
        EXPECT_EQ(step.shown, step.runs);
        EXPECT_TRUE(step.pressed) << "as a press of button 6 runs it";
    }
    EXPECT_TRUE(svc.stop());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"SecurityButtonProgramable");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, settingsKey.c_str(), L"SecurityButtonProgramable");
}

// The user's record newer than the machine's, its FunctionCode stored with
// another type: the service keeps running the machine's record, and the
// screen shows that record, not the default.
TEST_F(SampleDevice, WhatRunsInPlaceOfAnUnreadableUserRecordIsWhatTheScreenShows)
{
    const std::wstring userKey = std::wstring(kProductKey) + L"\\CurrentFunction\\Normal\\Button1";
    struct Case {
        const char* what;
        DWORD type;
        const void* data;
    } cases[] = {{"REG_BINARY", REG_BINARY, "\x05\0\0\0"}, {"REG_SZ", REG_SZ, L"5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearAssignments();
        ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1,
                                    cfg_test::funcOf(1, 0x01, L"Unused")));
        ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_LOCAL_MACHINE, userKey)));
        ASSERT_TRUE(cfg_test::store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1,
                                    cfg_test::funcOf(6, 0x06, L"Calculator")));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, userKey.c_str(), L"FunctionCode", c.type, c.data, 4),
                  ERROR_SUCCESS);
        kh_test::ServiceHarness svc(L"unreadable");
        kh_test::LogTailOnFailure tail(svc);
        ASSERT_TRUE(startSampleService(svc));
        RefreshRelay relay(svc);
        ASSERT_TRUE(relay.ok());
        DWORD shown = 0;
        run([&](CTunewellDlg& dlg) { shown = shownThenCancelled(dlg, 1); });
        EXPECT_EQ(shown, 0x01u);
        EXPECT_TRUE(pressRuns(svc, 0, 0x01));
        EXPECT_TRUE(svc.stop());
    }
    clearAssignments();
}

TEST_F(SampleDevice, ACustomizeRecordIsStoredAndShownOnlyAsTheServiceRunsIt)
{
    FuncData tooLong = cfg_test::funcOf(2, 0x02, L"Customize", std::wstring(990, L'x').c_str());
    tooLong.AppPath = L"C:\\Apps\\100% tools\\Rec.exe";
    ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 6, tooLong));
    kh_test::ServiceHarness svc(L"custlen");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(svc.copyIn(L"Tailorbox.exe"));
    ASSERT_TRUE(startSampleService(svc));
    RefreshRelay relay(svc);
    ASSERT_TRUE(relay.ok());
    FuncData default6;
    ASSERT_TRUE(QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 6, default6) == RecordRead::Whole);
    ASSERT_NE(default6.FunctionCode, 0x02u);
    EXPECT_TRUE(svc.waitForLog(L"Device::loadBtnsCurrentConfigurationFromReg Button6 the normal function refused, "
                               L"its program and parameter take 1019 characters"));
    {
        size_t mark = svc.debugLines().size();
        ASSERT_EQ(svc.sim(L"press 5"), 0);
        ASSERT_EQ(svc.sim(L"release 5"), 0);
        wchar_t ran[64] = {};
        _snwprintf(ran, 63, L"FuncMgr::onBtnEvent FunctionCode=0x%04x ", default6.FunctionCode);
        EXPECT_TRUE(logSince(svc, mark, ran)) << "the default's run";
        EXPECT_FALSE(logSince(svc, mark, L"Func0002Customize", 0));
    }

    kh_test::ScratchDir programs(L"100% t\u00e9");
    CreateDirectoryW(programs.file(L"\u4e2d \u00e9").c_str(), nullptr);
    const std::wstring program = programs.file(L"\u4e2d \u00e9\\Rec's 100%.exe");
    ASSERT_TRUE(kh_test::writeFileBytes(program, "MZ"));
    const std::wstring odd = L"-t \"%USERPROFILE%\\x\" \u00e9\u4e2d ";
    ASSERT_LT(lineChars(program) + lineChars(odd), 900u);
    const std::wstring longest = odd + std::wstring(993 - lineChars(program) - lineChars(odd), L'y');
    const std::wstring over = longest + L"%";
    const std::wstring box = L"at most 993 characters, a quote or backslash counting as two. These have 994.";

    struct {
        std::string shown;
        bool pathTaken = false, refused = false, stayedOpen = false, keptOld = false, taken = false, hidden = false;
    } r;
    const size_t before = refreshesDone(svc);
    run([&](CTunewellDlg& dlg) {
        HvnDeviceButtonIcon* six = nullptr;
        if (!openFromTray(dlg) || !(six = deviceButton(dlg, 6)))
            return;
        r.shown = describe(six->m_currentNormal);
        HWND open = nullptr;
        if (!openDialog(dlg, EDITOR_BROWSE, 0x02) ||
            !kh_test::waitFor([&] { return (open = findShownDialog(L"Open")) != nullptr; }, 20000))
            return;
        SendMessageW(fileNameBox(open), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(program.c_str()));
        PostMessageW(open, WM_COMMAND, IDOK, 0);
        if (!(r.pathTaken = kh_test::waitFor([&] { return six->m_currentNormal.AppPath == program; }, 20000)))
            return;
        auto* editor = editorOf<HvnFunctionInfoControl0002Customize>(dlg, 0x02);
        HWND settings = nullptr;
        if (!editor)
            return;
        click(editor->m_appParameterSetButton.hwnd());
        if (!kh_test::waitFor(
                [&] { return (settings = findShownDialog(L"Customize Parameter Settings")) != nullptr; }, 20000))
            return;
        SetDlgItemTextW(settings, IDC_CUSTOMIZE_PARAMETER, over.c_str());
        PostMessageW(settings, WM_COMMAND, IDOK, 0);
        r.refused = closeMessageBox(box.c_str());
        r.stayedOpen = IsWindowVisible(settings) != FALSE;
        r.keptOld = six->m_currentNormal.AppParameter.empty();
        SetDlgItemTextW(settings, IDC_CUSTOMIZE_PARAMETER, longest.c_str());
        PostMessageW(settings, WM_COMMAND, IDOK, 0);
        r.taken = kh_test::waitFor([&] { return six->m_currentNormal.AppParameter == longest; }, 20000);
        auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
        click(actions->button(1).hwnd()); // OK
        r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
    });
    EXPECT_EQ(r.shown, describe(default6)) << "the refused record is shown as the default the service runs";
    EXPECT_TRUE(r.pathTaken);
    EXPECT_TRUE(r.refused) << "no box saying \"" << kh_test::utf8(box.c_str()) << "\"";
    EXPECT_TRUE(r.stayedOpen);
    EXPECT_TRUE(r.keptOld);
    EXPECT_TRUE(r.taken);
    ASSERT_TRUE(r.hidden);
    ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000)) << "the service's refresh after OK";
    FuncData stored;
    ASSERT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, WT_NORMAL, 6, &stored));
    EXPECT_EQ(stored.AppPath, program);
    EXPECT_EQ(stored.AppParameter, longest);

    // After OK the stored record runs, read back whole by the tool.
    const std::wstring calls = svc.file(L"Tailorbox.calls.txt");
    size_t mark = svc.debugLines().size();
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    ASSERT_TRUE(kh_test::waitFor([&] { return toolrecord::readCalls(calls).size() == 1; }, 15000))
        << "the customization tool's record of the press";
    auto call = toolrecord::readCalls(calls)[0];
    EXPECT_EQ(call.count("error"), 0u) << call["params"];
    EXPECT_EQ(toolrecord::fromUtf8(call["apppath"]), program);
    EXPECT_EQ(toolrecord::fromUtf8(call["appparameter"]), longest);
    EXPECT_FALSE(logSince(svc, mark, L"too long", 0));
    EXPECT_FALSE(logSince(svc, mark, L"refused", 0));
    EXPECT_TRUE(svc.stop());
}

} // namespace

// The service was cut off (a crash, a kill) while it copied a record into
// the machine's key, leaving it with Name alone, written after the user's
// whole Calculator. That half key is no record: the service's start runs the
// user's choice and makes the machine's key whole again; a screen shown
// while the service is stopped shows the choice, and its plain OK keeps it.
TEST_F(SampleDevice, AMachineRecordCutOffPartWayNeitherOutranksNorRemovesTheUsersChoice)
{
    const std::wstring userKey = std::wstring(kProductKey) + L"\\CurrentFunction\\Normal\\Button1";
    const FuncData calculator = cfg_test::funcOf(6, 0x06, L"Calculator");
    FuncData volume = cfg_test::funcOf(5, 0x05, L"Volume", L"Up");
    auto cutOff = [&] {
        clearAssignments();
        return cfg_test::store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, calculator) &&
               kh_test::clockPast(kh_test::keyTime(HKEY_CURRENT_USER, userKey)) &&
               kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, userKey, volume, {L"Name"});
    };
    storeBasis(L"Device");
    kh_test::ServiceHarness svc(L"cutcopy");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(startSampleService(svc));
    ASSERT_TRUE(svc.stop());

    // The service's start on the half key.
    ASSERT_TRUE(cutOff());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady());
    EXPECT_TRUE(pressRuns(svc, 0, 0x06)) << "a press of button 1 after the start";
    FuncData machine;
    EXPECT_TRUE(storedRecord(HKEY_LOCAL_MACHINE, WT_NORMAL, 1, &machine) && machine.FunctionCode == 0x06)
        << storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 1);
    ASSERT_TRUE(svc.stop());

    // The screen on the half key, then the service's start. The program's
    // events as a service leaves them; nothing listens.
    ASSERT_TRUE(cutOff());
    {
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        struct {
            DWORD shown = 0;
            bool hidden = false;
        } r;
        run([&](CTunewellDlg& dlg) {
            if (!openFromTray(dlg))
                return;
            if (HvnDeviceButtonIcon* b = deviceButton(dlg, 1))
                r.shown = b->m_currentNormal.FunctionCode;
            auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
            click(actions->button(1).hwnd()); // OK
            r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000);
        });
        EXPECT_EQ(r.shown, 0x06u);
        EXPECT_TRUE(r.hidden) << "waited 20 s for OK to hide the screen";
    }
    EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 1), describe(calculator)) << "the user's choice after OK";
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady());
    EXPECT_TRUE(pressRuns(svc, 0, 0x06)) << "a press of button 1 after OK and the start";
    EXPECT_TRUE(svc.stop());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SettingBased");
}

// On a VKA1 with the old icons the service makes Button4's desktop default
// Security where the device file says Control Centre. Its default record is
// made anew with Name alone, as the screen meets it while the service writes
// it: the screen cannot know the device's default, so Default after another
// choice leaves the button as stored, OK stores no Control Centre, and a
// press still runs Security.
TEST_F(SampleDevice, AHalfWrittenDefaultIsNeverStoredForTheDevicesOwn)
{
    const std::wstring defaultKey = std::wstring(kProductKey) + L"\\DefaultFunction\\Normal\\Button4";
    clearAssignments();
    kh_test::ServiceHarness svc(L"halfdefault");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_EQ(svc.sim(L"set model VKA1"), 0);
    ASSERT_EQ(svc.sim(L"nvram 225 2"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady());
    CQMXml::getInstance().m_installPath = svc.file(L"").substr(0, svc.file(L"").size() - 1);
    FuncData security;
    ASSERT_TRUE(QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 4, security) == RecordRead::Whole);
    ASSERT_EQ(security.FunctionCode, 0x0Au) << "the service's own default for the old icons";
    ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, defaultKey, security, {L"Name"}));
    RefreshRelay relay(svc);
    ASSERT_TRUE(relay.ok());
    const size_t before = refreshesDone(svc);
    std::string failed = "the screen's run";
    run([&](CTunewellDlg& dlg) {
        HvnDeviceButtonIcon* button = nullptr;
        if (!openFromTray(dlg) || !(button = deviceButton(dlg, 4))) {
            failed = "the screen or its button 4 did not show";
            return;
        }
        click(button->hwnd());
        HWND tile = nullptr;
        if (!kh_test::waitFor([&] { return button->isSelected(); }, 20000) || !(tile = tileOf(dlg, 0x06))) {
            failed = "button 4 not selected, or no Calculator tile";
            return;
        }
        const DWORD stored = button->m_currentNormal.FunctionCode;
        click(tile);
        if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == 0x06; }, 20000)) {
            failed = "button 4 never took Calculator";
            return;
        }
        auto* actions = dynamic_cast<LayerActionButton*>(dlg.configurationUI()->getLayer(1));
        click(actions->button(3).hwnd()); // Default
        if (!kh_test::waitFor([&] { return button->m_currentNormal.FunctionCode == stored; }, 20000)) {
            failed = "Default did not leave button 4 as shown before the choice";
            return;
        }
        click(actions->button(1).hwnd()); // OK
        failed = kh_test::waitFor([&] { return !IsWindowVisible(dlg.hwnd()); }, 20000) ? "" : "OK did not hide";
    });
    ASSERT_EQ(failed, "");
    ASSERT_TRUE(kh_test::waitFor([&] { return refreshesDone(svc) > before; }, 15000)) << "the OK's refresh";
    EXPECT_EQ(storedText(HKEY_CURRENT_USER, WT_NORMAL, 4), "none");
    EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, WT_NORMAL, 4), "none");
    EXPECT_TRUE(pressRuns(svc, 3, 0x0A)) << "a press of button 4 runs Security";
    EXPECT_TRUE(svc.stop());
    clearAssignments();
}
