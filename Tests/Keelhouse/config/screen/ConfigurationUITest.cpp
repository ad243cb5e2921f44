/*
 * Tests how the configuration screen picks a device style for a screen resolution and hands it to
 * its layers, how the device-button layer merges every layout of the file, which UI class each
 * model name gets, and how the main dialog behaves from start to exit. Each test writes a
 * Quillmark.xml into a scratch directory and reloads it into the process-wide CQMXml singleton, so
 * state left by one test is replaced before the next uses it. ProductKey points QMReg at a test
 * key and deletes that key's tree in both hives afterwards. MainDialog adds fake orientation and
 * OS version queries and drives a real dialog by posted and sent messages.
 */
#include "CCommunicateKeelhouse.h"
#include "CQMXml.h"
#include "ConfigurationUIFactory.h"
#include "ConfigurationUIWSA2.h"
#include "DisplayOrientation.h"
#include "LayerBackground.h"
#include "LayerDeviceButton.h"
#include "LayerFactory.h"
#include "QMVersion.h"
#include "CTunewellDlg.h"
#include "TunewellGlobals.h"
#include "WlWindow.h"

#include "ConfigTestSupport.h"
#include "MainDialogRun.h"
#include "MainDialogSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>


namespace {

// Loads a fixture file into the process's model.
bool loadModel(const kh_test::ScratchDir& dir, const std::string& model, const std::vector<std::string>& styles,
               const std::string& normalIds = "3,99,5,12")
{
    // A failed write returns false before the singleton is touched. ChoosesTheStyle expects 3, 5
    // and 12 from the default id list, so 99 never reaches normalFunctions.
    if (!kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), cfg_test::quillmarkXml(model, styles, normalIds)))
        return false;
    CQMXml& xml = CQMXml::getInstance();
    // Points the singleton at the scratch directory that now holds the file, so load reads the
    // fixture just written.
    xml.m_installPath = dir.path();
    DeviceInfo info;
    copyFixedText(info.modelName, toWideString(model));
    return xml.load(&info);
}

// Keeps order and duplicates, so a tile set such as the Fn layer's {7, 7} compares exactly.
std::vector<DWORD> ids(const std::vector<FuncData*>& list)
{
    std::vector<DWORD> r;
    for (FuncData* f : list)
        r.push_back(f->Id);
    return r;
}

class ProductKey : public ::testing::Test {
protected:
    void SetUp() override { QMReg::setProductKeyForTest(L"Software\\Workhaven\\QuillmarkConfigUiTest"); }
    void TearDown() override
    {
        // Both hives are cleared because tests may write under either; passing nullptr afterwards
        // restores the normal product key.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, QMReg::productKey());
        RegDeleteTreeW(HKEY_CURRENT_USER, QMReg::productKey());
        QMReg::setProductKeyForTest(nullptr);
    }
};

TEST(ConfigurationUIData, ChoosesTheStyleOfEitherOrientationAndBuildsTheTileSets)
{
    kh_test::ScratchDir dir(L"uidata");
    ASSERT_TRUE(loadModel(dir, "M1", {"1280x800", "1080x1920"}));
    CQMXml& xml = CQMXml::getInstance();

    ConfigurationUIData data;
    // With styles {1280x800, 1080x1920}, a 1920x1080 request picks the second style, matching with
    // width and height swapped; the 1080x1920 request picks the same style.
    ASSERT_TRUE(data.load(formatScreenResolution(1920, 1080)));
    EXPECT_EQ(data.DATA.configurationUI, xml.m_styles[1].get());
    ASSERT_TRUE(data.load(formatScreenResolution(1080, 1920)));
    EXPECT_EQ(data.DATA.configurationUI, xml.m_styles[1].get());
    EXPECT_EQ(ids(data.normalFunctions), (std::vector<DWORD>{3, 5, 12}));
    EXPECT_EQ(ids(data.winlogonFunctions), (std::vector<DWORD>{5, 7}));
    EXPECT_EQ(ids(data.fnFunctions), (std::vector<DWORD>{7, 7}));
    ASSERT_TRUE(data.load(L"1280x800"));
    EXPECT_EQ(data.DATA.configurationUI, xml.m_styles[0].get());

    // Each refused load also clears the chosen style and the tile sets, so the earlier successful
    // load does not show through. "800x1280" is refused even though "1280x800" is a style.
    for (const wchar_t* bad : {L"1024x768", L"", L"800x1280"}) {
        EXPECT_FALSE(data.load(bad));
        EXPECT_EQ(data.DATA.configurationUI, nullptr);
        EXPECT_TRUE(data.normalFunctions.empty());
    }

    // A malformed resolution before the matching Style fails every load.
    ASSERT_TRUE(loadModel(dir, "M1", {"1920", "1920x1080"}));
    // The same data object is reused after the model is replaced, so the earlier match cannot
    // carry over.
    EXPECT_FALSE(data.load(L"1920x1080"));
}

// Records what the UI object hands to its layers.
class SpyLayer : public LayerBase {
public:
    // Only the type-0 layer logs, so each time the UI passes data to its layers the log grows by
    // one entry rather than one per layer.
    SpyLayer(ConfigurationUIBase* owner, int type, std::vector<Style*>& log) : LayerBase(owner, type), m_log(log) {}
    bool loadData(ConfigurationUIData& data) override
    {
        if (layerType == 0)
            m_log.push_back(data.DATA.configurationUI);
        return true;
    }
    bool create() override { return true; }
    bool show(int) override { return true; }
    void destory() override {}

private:
    // This is a reference into the owning UI's vector, so the spy must not outlive that UI.
    std::vector<Style*>& m_log;
};

class SpyUI : public ConfigurationUIBase {
public:
    SpyUI() : ConfigurationUIBase(nullptr) {}
    std::vector<Style*> handed;

protected:
    bool newLayers() override
    {
        for (int t = 0; t < CONFIGURATION_UI_LAYER_COUNT; ++t)
            m_layers.push_back(new SpyLayer(this, t, handed));
        return true;
    }
};

// The service cannot know the screen's resolution: it takes a user's
// assignment only for a button that no layout of the file fixes, and only a
// function that no layout of the button excludes. The screen offers the same.
TEST(LayerDeviceButton, ButtonsFollowEveryLayoutOfTheFile)
{
    kh_test::ScratchDir dir(L"layouts");
    ASSERT_TRUE(loadModel(dir, "M1", {"1920x1080", "1280x800"}));
    // m_styles[1] is the 1280x800 style. Editing it before the UI loads 1920x1080 shows that the
    // real layer takes the other layout's exclusions (button 0 excludes 7) and its fixed button
    // (button 1).
    auto& smaller = CQMXml::getInstance().m_styles[1]->ButtonStyles;
    smaller[0]->ExcludeFunctionIds = L"7";
    smaller[1]->Programable = 0;
    // The real device-button layer over a window; the others record only.
    wl::Window owner;
    // The real device-button layer needs a parent window; a 10x10 popup is enough.
    ASSERT_TRUE(owner.create(0, L"", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    class ButtonsUI : public ConfigurationUIBase {
    public:
        explicit ButtonsUI(HWND h) : ConfigurationUIBase(h) {}
        std::vector<Style*> handed;

    protected:
        bool newLayers() override
        {
            for (int t = 0; t < CONFIGURATION_UI_LAYER_COUNT; ++t)
                m_layers.push_back(t == 2 ? LayerFactory::create(this, t) : new SpyLayer(this, t, handed));
            return true;
        }
    } ui(owner.hwnd());
    ASSERT_TRUE(ui.loadData(L"1920x1080"));
    ASSERT_TRUE(ui.create());
    auto* buttons = dynamic_cast<LayerDeviceButton*>(ui.getLayer(2));
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->buttonCount(), 2u);
    EXPECT_TRUE(buttons->isProgramable(0));
    EXPECT_FALSE(buttons->isProgramable(1));
    EXPECT_EQ(parseFunctionIds(buttons->excludeFunctionIds(0)), (std::vector<DWORD>{7}));
    EXPECT_TRUE(buttons->excludeFunctionIds(1).empty());
    // The UI and its layers are destroyed before the window they live on.
    ui.destroy();
    owner.destroy();
}

TEST(ConfigurationUIBase, ReloadsAfterAnUnsupportedResolution)
{
    kh_test::ScratchDir dir(L"uibase");
    ASSERT_TRUE(loadModel(dir, "M1", {"1920x1080", "1280x800"}));
    Style* a = CQMXml::getInstance().m_styles[0].get();

    SpyUI ui;
    ASSERT_TRUE(ui.loadData(L"1920x1080"));
    // loadData before create only stores the data; create then hands it to the new layers, giving
    // {a}.
    EXPECT_TRUE(ui.handed.empty()); // no layers before create
    ASSERT_TRUE(ui.create());
    EXPECT_EQ(ui.layerCount(), 8u);
    EXPECT_EQ(ui.handed, (std::vector<Style*>{a}));

    // A refused resolution clears the UI's resolution and data but does not reach the layers, so
    // handed stays at one entry.
    EXPECT_FALSE(ui.loadData(L"1024x768"));
    EXPECT_TRUE(ui.getScreenResolution().empty());
    EXPECT_EQ(ui.getData().DATA.configurationUI, nullptr);
    EXPECT_EQ(ui.handed.size(), 1u); // the layers keep what they had

    ASSERT_TRUE(ui.loadData(L"1920x1080"));
    EXPECT_EQ(ui.getData().DATA.configurationUI, a);
    EXPECT_EQ(ui.handed, (std::vector<Style*>{a, a}));
    EXPECT_FALSE(ui.loadData(L""));

    EXPECT_TRUE(ui.show(2));
    EXPECT_EQ(ui.getOrientation(), 2);
    ui.destroy();
    // destroy deletes every layer; layerCount drops from 8 to 0.
    EXPECT_EQ(ui.layerCount(), 0u);
}

TEST(ConfigurationUIFactory, NightVisionFamilyByExactModelName)
{
    struct {
        const wchar_t* model;
        bool wsa2;
    } cases[] = {{L"WSA2", true}, {L"WSA1", true}, {L"WSC4", true},  {L"WSB3", true}, {L"wsa2", false},
                 {L"WSA2 ", false}, {L"WSA5", false}, {L"XWSA2", false}, {L"", false}};
    for (const auto& c : cases) {
        // The factory returns an object for each case here, including the empty name; the caller
        // owns it and deletes it.
        ConfigurationUIBase* ui = ConfigurationUIFactory::create(c.model, nullptr);
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(dynamic_cast<ConfigurationUIWSA2*>(ui) != nullptr, c.wsa2) << ui;
        EXPECT_TRUE(ui->getScreenResolution().empty());
        EXPECT_EQ(ui->getOrientation(), 0);
        delete ui;
    }
}

TEST_F(ProductKey, NightVisionSwitchMakesItsButtonsFixedOnThatFamily)
{
    kh_test::ScratchDir dir(L"nvis");
    for (bool nvis : {true, false}) {
        SCOPED_TRACE(nvis);
        // The service values live under the test product key, which is why this test uses the
        // ProductKey fixture. The model file is rewritten each round, so the first round's edits
        // to the layouts do not carry over.
        ASSERT_TRUE(cfg_test::writeServiceValues(L"WSA2", nvis));
        ASSERT_TRUE(loadModel(dir, "WSA2", {"1920x1080"}));
        ConfigurationUIWSA2 ui(nullptr);
        ASSERT_TRUE(ui.loadData(L"1920x1080"));
        const auto& layouts = CQMXml::getInstance().m_styles[0]->ButtonStyles;
        // With the switch on, layout 0 becomes fixed (Programable 0); layout 1 stays programmable
        // in both rounds.
        EXPECT_EQ(layouts[0]->Programable, nvis ? 0u : 1u); // normal default is the NVIS function
        EXPECT_EQ(layouts[1]->Programable, 1u);
    }
}

// The main dialog in this process, driven from a second thread.
class MainDialog : public ProductKey {
protected:
    void SetUp() override
    {
        ProductKey::SetUp();
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(cfg_test::installMainDialogProduct(dir));
        // From here the dialog reads orientation and OS version from the static fields below,
        // which the driving thread can change between messages.
        setDisplayOrientationQueryForTest(&fakeOrientation);
        setWmiOSVersionQueryForTest(&fakeVersion);
    }
    void TearDown() override
    {
        // The real queries are restored and the ready event closed before the product key is
        // deleted.
        setDisplayOrientationQueryForTest(nullptr);
        setWmiOSVersionQueryForTest(nullptr);
        cfg_test::closeReadyEvent();
        ProductKey::TearDown();
    }
    // These are static because the hooks take plain function pointers.
    static bool fakeOrientation(DWORD& o)
    {
        o = sOrientation;
        return true;
    }
    static bool fakeVersion(std::wstring& v)
    {
        v = sVersion;
        return true;
    }

    static DWORD sOrientation;
    static std::wstring sVersion;
    kh_test::ScratchDir dir{L"dlg"};
    cfg_test::ServiceEvents events;
};
DWORD MainDialog::sOrientation = 0;
std::wstring MainDialog::sVersion;

TEST_F(MainDialog, StartsHiddenShowsFollowsTheDisplayAndExits)
{
    struct {
        const wchar_t* version;
        bool toolWindow;
    } systems[] = {{L"10.0.22631", true}, {L"10.0.26100", false}};
    for (const auto& sys : systems) {
        SCOPED_TRACE(testing::Message() << (sys.toolWindow ? "before 24H2" : "24H2"));
        sVersion = sys.version;
        sOrientation = 0;
        gNcPaintHideCount = 2;
        CTunewellDlg dlg;
        struct {
            bool started = false, hiddenAtStart = false, iconShown = false, toolWindow = false, topmost = false;
            bool shown = false, fullScreen = false, stillShownAfterKeys = false, darkBackground = false;
            bool lineBeside = false, lineOverButton = true;
            int orientationShown = -1, orientationAfterHiddenTurn = -1;
            bool hidden = false, ended = false, iconGone = false;
            HWND tray = nullptr;
        } r;
        // The lambda only records into r; every expectation is checked after runMainDialog returns
        // the dialog's result.
        INT_PTR result = cfg_test::runMainDialog(dlg, [&] {
            r.started = kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 10000);
            if (!r.started)
                return;
            HWND h = dlg.hwnd();
            // Allows time for a wrongly shown window to appear before visibility is checked.
            Sleep(500);
            r.hiddenAtStart = !IsWindowVisible(h);
            r.tray = dlg.trayWindow();
            r.iconShown = cfg_test::trayIconExists(r.tray);
            LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
            // A tool window here means WS_EX_TOOLWINDOW is set and WS_EX_APPWINDOW is not.
            r.toolWindow = (ex & WS_EX_TOOLWINDOW) && !(ex & WS_EX_APPWINDOW);
            r.topmost = (ex & WS_EX_TOPMOST) != 0;

            PostMessageW(h, WM_SHOW_QM_UI, 0, 0);
            r.shown = kh_test::waitFor([&] { return IsWindowVisible(h) != FALSE; }, 5000);
            Sleep(300);
            RECT rc;
            GetWindowRect(h, &rc);
            // Full screen means the window rectangle starts at (0,0) and matches the primary
            // screen's size.
            r.fullScreen = rc.left == 0 && rc.top == 0 && rc.right == GetSystemMetrics(SM_CXSCREEN) &&
                           rc.bottom == GetSystemMetrics(SM_CYSCREEN);
            r.darkBackground = kh_test::waitFor(
                [] { return cfg_test::screenPixelOnUi(GetSystemMetrics(SM_CXSCREEN) / 2, 5) == QM_DARK_BACKGROUND; },
                5000);
            {
                // The line from the first button's middle to the panel is
                // drawn beside the button, never over it. The line and the
                // button paint after the background: wait for each.
                r.lineBeside = kh_test::waitFor([] { return cfg_test::screenPixelOnUi(150, 35) == 0xFFFFFF; }, 5000);
                r.lineOverButton =
                    !kh_test::waitFor([] { return cfg_test::screenPixelOnUi(15, 35) != 0xFFFFFF; }, 5000);
            }
            // Escape, OK and Cancel must all leave the UI shown; only the hide and exit messages
            // change it.
            PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            Sleep(300);
            r.stillShownAfterKeys = IsWindowVisible(h) != FALSE;

            // Turned over (the screen keeps its shape: Xvfb cannot turn).
            sOrientation = 2;
            // SendMessage returns only after the handler has run, so the orientation read next is
            // current. 32 is the bit depth and the resolution is unchanged.
            SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
            r.orientationShown = dlg.configurationUI()->getOrientation();

            PostMessageW(h, WM_HIDE_QM_UI, 0, 0);
            r.hidden = kh_test::waitFor([&] { return !IsWindowVisible(h); }, 5000);
            sOrientation = 0;
            // This turn back to 0 arrives while the UI is hidden; the test expects the orientation
            // to stay 2.
            SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
            r.orientationAfterHiddenTurn = dlg.configurationUI()->getOrientation();

            PostMessageW(h, WM_QM_EXIT, 0, 0);
        });
        // The tray window saved while the dialog ran is checked after the dialog ends, to confirm
        // its icon was removed.
        r.iconGone = !cfg_test::trayIconExists(r.tray);

        ASSERT_TRUE(r.started);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(r.hiddenAtStart);
        EXPECT_TRUE(r.iconShown);
        EXPECT_EQ(r.toolWindow, sys.toolWindow);
        EXPECT_EQ(r.topmost, sys.toolWindow);
        EXPECT_TRUE(r.shown);
        EXPECT_TRUE(r.fullScreen);
        EXPECT_TRUE(r.darkBackground);
        EXPECT_TRUE(r.lineBeside);
        EXPECT_FALSE(r.lineOverButton);
        EXPECT_TRUE(r.stillShownAfterKeys);
        EXPECT_EQ(r.orientationShown, 2);
        EXPECT_TRUE(r.hidden);
        EXPECT_EQ(r.orientationAfterHiddenTurn, 2);
        EXPECT_TRUE(dlg.isExiting());
        EXPECT_EQ(dlg.configurationUI(), nullptr);
        EXPECT_TRUE(r.iconGone);
        // On exit the dialog's connection gives up its refresh event.
        EXPECT_EQ(CCommunicateKeelhouse::getInstance().refreshEvent(), nullptr);
    }
}

TEST_F(MainDialog, StartUpFailuresEndTheDialog)
{
    // No device identity; then a device the file does not describe.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(QMReg::productKey()) + L"\\DeviceInfo").c_str());
    // Round 0 runs with DeviceInfo deleted; round 1 writes a model named OTHER that the file does
    // not describe.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_TRUE(cfg_test::writeServiceValues(L"OTHER", false));
        }
        CTunewellDlg dlg;
        // Ended by the exit message should start-up wrongly succeed.
        EXPECT_EQ(cfg_test::runMainDialog(dlg, [&] {
                      kh_test::waitFor([&] { return dlg.hwnd() == nullptr && dlg.isExiting(); }, 5000);
                  }),
                  IDCANCEL);
        // Start-up failed in both rounds, so no UI was created and none is left behind.
        EXPECT_FALSE(dlg.isUICreated()) << round;
        EXPECT_EQ(dlg.configurationUI(), nullptr);
    }
}

} // namespace
