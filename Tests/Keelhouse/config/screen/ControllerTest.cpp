// The controller's rules over plain fakes of the layers it works with, and
// the registry and refresh event it really uses.
#include "CCommunicateKeelhouse.h"
#include "CTunewellDlg.h"
#include "ConfigurationUIBase.h"
#include "ControllerBase.h"
#include "TunewellGlobals.h"
#include "WlWindow.h"
#include "AssignmentRules.h"
#include "CQMXml.h"

#include "ConfigTestSupport.h"
#include "CutRecord.h"
#include "RegistryClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace {

using cfg_test::funcOf;

const FuncData kFn = funcOf(3, 0x03, L"Fn");
const FuncData kVolume = funcOf(5, 0x05, L"Volume", L"Up");
const FuncData kRotation = funcOf(7, 0x07, L"Screen Rotation", L"90 Degrees");
const FuncData kSecurity = funcOf(10, 0x0A, L"Security");
const FuncData kProgram = funcOf(1, 0x01, L"Application");
const FuncData kVolumeDown = funcOf(5, 0x05, L"Volume", L"Down");
const FuncData kCalculator = funcOf(6, 0x06, L"Calculator");
const FuncData kHotKey = funcOf(12, 0x0C, L"Hot Key", L"17,0,16,0,67,0,1");

// The device file the screen and the service judge stored assignments by:
// every function above listed on the desktop and the logon screen, all but
// Fn on the Fn layer, and LAYOUTS as its buttons' layouts.
void useModel(std::vector<ButtonStyle> layouts = {})
{
    CQMXml& xml = CQMXml::getInstance();
    xml.m_functions.clear();
    xml.m_styles.clear();
    xml.m_deviceButtons.clear();
    for (const FuncData* f : {&kProgram, &kFn, &kVolume, &kCalculator, &kRotation, &kSecurity, &kHotKey})
        xml.m_functions.push_back(std::unique_ptr<FuncData>(new FuncData(*f)));
    xml.m_functions.push_back(std::unique_ptr<FuncData>(new FuncData(funcOf(2, 0x02, L"Customize"))));
    xml.m_normalFunctionIds = xml.m_winLogonFunctionIds = L"1,2,3,5,6,7,10,12";
    xml.m_fnFunctionIds = L"1,2,5,6,7,10,12";
    std::unique_ptr<Style> style(new Style());
    for (const ButtonStyle& layout : layouts)
        style->ButtonStyles.push_back(std::unique_ptr<ButtonStyle>(new ButtonStyle(layout)));
    xml.m_styles.push_back(std::move(style));
}

struct Button {
    DWORD id;
    FuncData def[3];
    FuncData cur[3];
    bool programable = true;
    bool enabled = true;
    bool selected = false;
    std::wstring exclude;
    FuncData shown;
};

// A layer that loads, makes, shows and destroys nothing: as it stands, the
// layers the controller does not work with; the fakes below add a port.
class NullLayer : public LayerBase {
public:
    using LayerBase::LayerBase;
    bool loadData(ConfigurationUIData&) override { return true; }
    bool create() override { return true; }
    bool show(int) override { return true; }
    void destory() override {}
};

class FakeButtons : public NullLayer, public DeviceButtonsPort {
public:
    using NullLayer::NullLayer;

    size_t buttonCount() const override { return buttons.size(); }
    DWORD buttonId(size_t i) const override { return buttons[i].id; }
    FuncData defaultFunction(size_t i, DWORD wt) const override { return buttons[i].def[wt]; }
    void setDefaultFunction(size_t i, DWORD wt, const FuncData& f) override { buttons[i].def[wt] = f; }
    FuncData currentFunction(size_t i, DWORD wt) const override { return buttons[i].cur[wt]; }
    void setCurrentFunction(size_t i, DWORD wt, const FuncData& f) override { buttons[i].cur[wt] = f; }
    bool isProgramable(size_t i) const override { return buttons[i].programable; }
    void setProgramable(size_t i, bool p) override { buttons[i].programable = p; }
    void enableButton(size_t i, bool e) override { buttons[i].enabled = e; }
    std::wstring excludeFunctionIds(size_t i) const override { return buttons[i].exclude; }
    void selectButton(DWORD id) override
    {
        for (Button& b : buttons)
            b.selected = b.id == id;
    }
    int selectedButton() const override
    {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].selected)
                return static_cast<int>(i);
        return -1;
    }
    void showFunction(size_t i, const FuncData& f) override { buttons[i].shown = f; }

    std::vector<Button> buttons;
};

class FakeWorkEnvironment : public NullLayer, public WorkEnvironmentPort {
public:
    using NullLayer::NullLayer;
    int selectedWorkEnvironment() const override { return selected; }
    void selectWorkEnvironment(int wt) override { selected = wt; }
    void showFnButton(bool show) override { fnVisible = show; }

    int selected = -1;
    bool fnVisible = false;
};

class FakeTiles : public NullLayer, public FunctionTilesPort {
public:
    using NullLayer::NullLayer;
    void showWorkEnvironmentTiles(int wt) override { set = wt; }
    void layoutTiles(int) override { ++layouts; }
    void selectTilesByFunctionCode(DWORD code) override { selectedCode = code; }
    void enableTilesByFunctionIds(bool enable, const std::wstring& ids) override
    {
        for (DWORD id : parseFunctionIds(ids)) {
            if (enable)
                disabled.erase(id);
            else
                disabled.insert(id);
        }
    }
    void enableTileWindow(bool enable) override { windowEnabled = enable; }
    bool isTileWindowEnabled() const override { return windowEnabled; }

    int set = -1, layouts = 0;
    DWORD selectedCode = 0;
    std::set<DWORD> disabled;
    bool windowEnabled = true;
};

class FakeInfo : public NullLayer, public FunctionInfoPort {
public:
    using NullLayer::NullLayer;
    void showFunction(const FuncData& f) override { shown = f; }
    FuncData shown;
};

class FakeUI : public ConfigurationUIBase {
public:
    explicit FakeUI(HWND owner) : ConfigurationUIBase(owner) {}
    FakeButtons* buttons = nullptr;
    FakeWorkEnvironment* env = nullptr;
    FakeTiles* tiles = nullptr;
    FakeInfo* info = nullptr;

protected:
    bool newLayers() override
    {
        for (int t = 0; t < CONFIGURATION_UI_LAYER_COUNT; ++t) {
            LayerBase* layer;
            if (t == 2)
                layer = buttons = new FakeButtons(this, t);
            else if (t == 4)
                layer = env = new FakeWorkEnvironment(this, t);
            else if (t == 5)
                layer = tiles = new FakeTiles(this, t);
            else if (t == 6)
                layer = info = new FakeInfo(this, t);
            else
                layer = new NullLayer(this, t);
            m_layers.push_back(layer);
        }
        return true;
    }
};

using cfg_test::store;

// The stored assignment's function code, or -1 when there is none.
long storedCode(HKEY root, const wchar_t* kind, DWORD wt, DWORD id)
{
    FuncData f;
    QMReg reg;
    if (reg.readBtnFuncData(root, std::wstring(kind) == L"DefaultFunction" ? BCT_DEFAULT : BCT_CURRENT, wt, id, f) !=
        RecordRead::Whole)
        return -1;
    return static_cast<long>(f.FunctionCode);
}

bool storeSettings(const wchar_t* based, DWORD security)
{
    HKEY h = nullptr;
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\Settings";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = cfg_test::setText(h, L"SettingBased", based);
    if (security != QM_UNSET)
        ok = RegSetValueExW(h, L"SecurityButtonProgramable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&security),
                            4) == ERROR_SUCCESS &&
             ok;
    RegCloseKey(h);
    return ok;
}

bool defaultKeyExists(DWORD wt, DWORD id)
{
    const wchar_t* names[] = {L"Normal", L"Winlogon", L"Fn"};
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      (std::wstring(QMReg::productKey()) + L"\\DefaultFunction\\" + names[wt] + L"\\Button" +
                       std::to_wstring(id))
                          .c_str(),
                      0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMReg::setProductKeyForTest(L"Software\\Workhaven\\QuillmarkControllerTest");
        clearRegistry();
        ASSERT_TRUE(owner.create(0, L"", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
        gQMSettings = QMSettings();
        gQMSettings.securityButtonProgramable = QM_UNSET;
        gQMSettings.themeMode = QM_UNSET;
        useModel();
    }
    void TearDown() override
    {
        endCase();
        owner.destroy();
        CQMXml& xml = CQMXml::getInstance();
        xml.m_functions.clear();
        xml.m_styles.clear();
        QMReg::setProductKeyForTest(nullptr);
    }
    // Drops the screen, the service's connection and the stored values: a
    // table's next case starts as the test did.
    void endCase()
    {
        delete ui;
        ui = nullptr;
        CCommunicateKeelhouse::getInstance().close();
        clearRegistry();
    }
    static void clearRegistry()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, QMReg::productKey());
        RegDeleteTreeW(HKEY_CURRENT_USER, QMReg::productKey());
        RegDeleteKeyW(HKEY_CURRENT_USER, QMReg::productKey());
    }

    // Buttons with the given defaults in all three environments (current =
    // default), the first one selected by init. The machine's default
    // records hold them as the service writes them, where the test stored
    // none of its own.
    void start(std::vector<Button> buttons)
    {
        for (Button& b : buttons)
            for (DWORD wt = 0; wt < 3; ++wt) {
                if (b.cur[wt].Name.empty())
                    b.cur[wt] = b.def[wt];
                if (!isEmptyFunction(b.def[wt]) && !defaultKeyExists(wt, b.id)) {
                    ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"DefaultFunction", wt, b.id, b.def[wt]));
                }
            }
        ui = new FakeUI(owner.hwnd());
        ASSERT_TRUE(ui->create());
        ui->buttons->buttons = buttons;
        ui->setController(&controller);
        controller.setConfigurationUI(ui);
        ASSERT_TRUE(controller.init());
    }
    Button& button(size_t i) { return ui->buttons->buttons[i]; }
    void clickButton(size_t i)
    {
        Button& b = button(i);
        controller.handleHvnDeviceButtonClickedEvent(b.id, &b.cur[0], &b.cur[1], &b.cur[2]);
    }
    void clickEnvironment(int wt)
    {
        ui->env->selectWorkEnvironment(wt);
        controller.handleWorkEnvironmentButtonClickedEvent(wt);
    }
    bool hidePosted()
    {
        MSG msg;
        return PeekMessageW(&msg, owner.hwnd(), WM_HIDE_QM_UI, WM_HIDE_QM_UI, PM_REMOVE) != FALSE;
    }

    wl::Window owner;
    FakeUI* ui = nullptr;
    ControllerBase controller;
};

Button makeButton(DWORD id, const FuncData& normal, const FuncData& winlogon, const FuncData& fnLayer)
{
    Button b;
    b.id = id;
    b.def[0] = normal;
    b.def[1] = winlogon;
    b.def[2] = fnLayer;
    return b;
}

TEST_F(Controller, CurrentAssignmentsComeFromTheHiveTheSettingNames)
{
    for (const wchar_t* based : {L"User", L"Device"}) {
        SCOPED_TRACE(testing::Message() << based);
        ASSERT_TRUE(storeSettings(based, QM_UNSET));
        for (DWORD wt = 0; wt < 3; ++wt) {
            ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"DefaultFunction", wt, 1, kVolume));
            ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"DefaultFunction", wt, 2, kVolume));
        }
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, kRotation));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, kProgram));
        start({makeButton(1, kFn, kFn, kFn), makeButton(2, kFn, kFn, kFn)});
        controller.refresh();

        bool user = std::wstring(based) == L"User";
        EXPECT_EQ(button(0).cur[0].FunctionCode, user ? 0x07u : 0x01u);
        EXPECT_EQ(button(0).shown.FunctionCode, user ? 0x07u : 0x01u);
        EXPECT_EQ(button(1).cur[0].FunctionCode, 0x05u); // no current stored: the default
        EXPECT_EQ(button(1).def[0].FunctionCode, 0x05u);
        EXPECT_EQ(ui->info->shown.FunctionCode, button(0).cur[0].FunctionCode);
        EXPECT_EQ(ui->tiles->selectedCode, button(0).cur[0].FunctionCode);
        endCase();
    }
}

TEST_F(Controller, NothingReadableKeepsTheButtonsAssignmentsAndOkStoresNoEmptyOne)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
    Button unknown = makeButton(2, FuncData(), FuncData(), FuncData());
    start({makeButton(1, kVolume, kVolume, kRotation), unknown});
    controller.refresh();
    EXPECT_EQ(button(0).cur[0].FunctionCode, 0x05u);
    EXPECT_EQ(button(0).cur[2].FunctionCode, 0x07u);

    // A change on button 1, then Default (every button's defaults: the
    // unknown one has none), then another change on button 1.
    controller.handleHvnFunctionTileClickedEvent(&kRotation);
    controller.handleActionButtonClickedEvent(3);
    controller.handleHvnFunctionTileClickedEvent(&kProgram);
    controller.handleActionButtonClickedEvent(1);
    EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1), 0x01);
    EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_FN, 1), -1); // chosen, but as it was
    for (DWORD wt = 0; wt < 3; ++wt)
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", wt, 2), -1) << wt;
    EXPECT_EQ(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(hidePosted());
}

// Runs OK with a thread that answers its message box; the box's text, or ""
// when none came.
std::wstring pressOk(ControllerBase& controller, bool boxExpected)
{
    // Found by FindWindow, which sends nothing to this (then blocked) thread.
    std::wstring boxText;
    std::thread closer([&] {
        HWND box = nullptr;
        kh_test::waitFor([&] { return (box = FindWindowW(L"#32770", L"Quillmark")) != nullptr && IsWindowVisible(box); },
                         boxExpected ? 10000 : 1000);
        if (box) {
            wchar_t text[256] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 256);
            boxText = text;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    controller.handleActionButtonClickedEvent(1);
    closer.join();
    return boxText;
}

TEST_F(Controller, OkStoresTheChosenAssignmentsOrTellsTheUserAndStays)
{
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "write fails");
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        if (!writable) {
            // Under a volatile key no lasting key can be made.
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, QMReg::productKey(), 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(h);
        }
        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kRotation, kVolume, kVolume)});
        controller.refresh();
        controller.handleHvnFunctionTileClickedEvent(&kRotation);
        clickButton(1);
        controller.handleHvnFunctionTileClickedEvent(&kVolume);

        std::wstring boxText = pressOk(controller, !writable);
        EXPECT_EQ(boxText, writable ? L"" : L"The button assignments could not be saved. Please try again.");
        EXPECT_EQ(WaitForSingleObject(events.refresh, 0) == WAIT_OBJECT_0, writable);
        EXPECT_EQ(hidePosted(), writable);
        if (writable) {
            // The two changed Desktop assignments; nothing else.
            for (DWORD wt = 0; wt < 3; ++wt) {
                EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", wt, 1), wt == 0 ? 0x07 : -1);
                EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", wt, 2), wt == 0 ? 0x05 : -1);
            }
        }
        endCase();
    }
}

// The console user's token: the process's own (Wine's one user is an
// administrator), or a copy in which the Administrators group only denies.
bool& gStandardUser = kh_test::standardConsoleUser();

// In Device mode a program a user picks runs for every user: a standard
// user's is not saved and they are told once; their other changes are.
TEST_F(Controller, OnlyAnAdministratorGivesEveryUserAProgram)
{
    FuncData mine = funcOf(2, 0x02, L"Customize");
    mine.AppPath = L"C:\\Users\\a\\Mine.exe";
    FuncData script = funcOf(6, 0x06, L"Program", L"/c C:\\Users\\a\\payload.bat");
    script.AppPath = L"C:\\Windows\\System32\\cmd.exe";
    // The device file's own program for 0x06 is the administrator's choice.
    FuncData calculator = funcOf(6, 0x06, L"Calculator");
    calculator.AppPath = L"C:\\Windows\\System32\\calc.exe";
    CQMXml& xml = CQMXml::getInstance();
    xml.findFunction(6)->AppPath = calculator.AppPath;
    const std::wstring told = L"Only an administrator can give a program to every user of this device, so the "
                              L"program you chose was not saved. Your other changes are kept.";
    struct Case {
        const char* what;
        const wchar_t* based;
        bool standard;
        const FuncData* first;
        const FuncData* second;
        bool programsStored;
    } cases[] = {
        {"standard user, Device mode", L"Device", true, &mine, &script, false},
        {"standard user, the setting unset", L"", true, &script, &mine, false},
        {"administrator, Device mode", L"Device", false, &mine, &script, true},
        {"standard user, User mode", L"User", true, &mine, &script, true},
        {"standard user, the file's own program", L"Device", true, &calculator, &calculator, true},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gStandardUser = c.standard;
        ASSERT_TRUE(storeSettings(c.based, QM_UNSET));
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kRotation, kVolume, kVolume),
               makeButton(3, kVolume, kVolume, kVolume)});
        controller.refresh();
        // Button 1: a program on the desktop and the logon screen; button 2
        // a function that starts none; button 3 the second program.
        controller.handleHvnFunctionTileClickedEvent(c.first);
        clickEnvironment(WT_WINLOGON);
        controller.handleHvnFunctionTileClickedEvent(c.first);
        clickEnvironment(WT_NORMAL);
        clickButton(1);
        controller.handleHvnFunctionTileClickedEvent(&kVolume);
        clickButton(2);
        controller.handleHvnFunctionTileClickedEvent(c.second);

        EXPECT_EQ(pressOk(controller, !c.programsStored), c.programsStored ? L"" : told);
        long program = static_cast<long>(c.first->FunctionCode), other = static_cast<long>(c.second->FunctionCode);
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1), c.programsStored ? program : -1);
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_WINLOGON, 1), c.programsStored ? program : -1);
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 3), c.programsStored ? other : -1);
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2), 0x05);
        // The screen shows what was stored; the service hears of the rest.
        EXPECT_EQ(button(0).cur[WT_NORMAL].FunctionCode, c.programsStored ? c.first->FunctionCode : 0x05u);
        EXPECT_EQ(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(hidePosted());
        // OK again with nothing new tells nothing.
        EXPECT_EQ(pressOk(controller, false), L"");
        endCase();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
    gStandardUser = false;
}

// A value of the current user's stored assignment as it lies in the
// registry: its type (REG_NONE when it is not there) and bytes.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RawValue& o) const { return type == o.type && data == o.data; }
};

std::wstring currentKey(DWORD wt, DWORD id)
{
    const wchar_t* names[] = {L"Normal", L"Winlogon", L"Fn"};
    return std::wstring(QMReg::productKey()) + L"\\CurrentFunction\\" + names[wt] + L"\\Button" + std::to_wstring(id);
}

RawValue rawValue(DWORD wt, DWORD id, const wchar_t* name)
{
    RawValue v;
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, currentKey(wt, id).c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &v.type, nullptr,
                     &bytes) != ERROR_SUCCESS)
        return RawValue();
    v.data.resize(bytes);
    RegGetValueW(HKEY_CURRENT_USER, currentKey(wt, id).c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                 v.data.data(), &bytes);
    v.data.resize(bytes);
    return v;
}

RawValue textValue(const std::wstring& text)
{
    RawValue v;
    v.type = REG_SZ;
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    v.data.assign(p, p + (text.size() + 1) * sizeof(wchar_t));
    return v;
}

RawValue dwordValue(DWORD d)
{
    RawValue v;
    v.type = REG_DWORD;
    const BYTE* p = reinterpret_cast<const BYTE*>(&d);
    v.data.assign(p, p + sizeof d);
    return v;
}

// The four values of the current user's stored record, as they lie there.
std::vector<RawValue> rawRecord(DWORD wt, DWORD id)
{
    std::vector<RawValue> out;
    for (const wchar_t* name : {L"Name", L"FunctionCode", L"AppPath", L"AppParameter"})
        out.push_back(rawValue(wt, id, name));
    return out;
}

std::vector<RawValue> wholeRecord(const FuncData& f)
{
    return {textValue(f.Name), dwordValue(f.FunctionCode), textValue(f.AppPath), textValue(f.AppParameter)};
}

bool keyExists(HKEY root, DWORD wt, DWORD id)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, currentKey(wt, id).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

FuncData with(FuncData f, const wchar_t* path, const wchar_t* parameter)
{
    f.AppPath = path;
    f.AppParameter = parameter;
    return f;
}

// What OK stores is what the screen shows, record by record, whole. The
// user's own key holds older records (a hot key on buttons 1 and 2) and, in
// Device mode, the machine's records differ from them: button 1's from its
// default only in its parameter, button 2's is another administrator's.
TEST_F(Controller, OkStoresWhatTheScreenShowsAsWholeRecords)
{
    const FuncData hotKey = with(kHotKey, L"C:\\Tools\\HotKey.exe", L"17,0,16,0,67,0,1");
    const FuncData volumeDown = with(kVolume, L"", L"Down");
    const FuncData calculator = with(kCalculator, L"C:\\Windows\\System32\\calc.exe", L"");
    const FuncData regedit = with(kCalculator, L"C:\\Windows\\regedit.exe", L"");
    const FuncData hotKeyB = with(kHotKey, L"C:\\Tools\\HotKey.exe", L"17,0,0,0,66,0,1");
    enum Action { DEFAULT, RADIO, BROWSE, TILE };
    struct Case {
        const char* what;
        const wchar_t* based;
        Action action;
        // The user's keys of buttons 1 and 2 on the desktop afterwards: a
        // whole record, or null for none (Device) or as before (User).
        const FuncData* button1;
        const FuncData* button2;
    } cases[] = {
        {"Device, Default", L"Device", DEFAULT, &kVolume, &kVolume},
        {"Device, a radio", L"Device", RADIO, &kVolume, nullptr},
        {"Device, Browse", L"Device", BROWSE, nullptr, &regedit},
        {"Device, a tile", L"Device", TILE, &kRotation, nullptr},
        {"User, Default", L"User", DEFAULT, &kVolume, &kVolume},
        {"User, a radio", L"User", RADIO, &hotKeyB, nullptr},
        {"User, Browse", L"User", BROWSE, nullptr, &hotKeyB},
        {"User, a tile", L"User", TILE, &kRotation, nullptr},
    };
    // Wine's one user, an administrator, may give every user a program.
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(c.based, QM_UNSET));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, hotKey));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2, hotKey));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, volumeDown));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 2, calculator));
        const bool user = std::wstring(c.based) == L"User";
        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
        controller.refresh();
        ASSERT_TRUE(AssignmentRules::sameRecord(button(0).cur[0], user ? hotKey : volumeDown));
        ASSERT_TRUE(AssignmentRules::sameRecord(button(1).cur[0], user ? hotKey : calculator));
        switch (c.action) {
        case DEFAULT:
            controller.handleActionButtonClickedEvent(3);
            break;
        case RADIO: // the editor of button 1's function changes its parameter
            controller.handleHvnFunctionInfoChangedEvent(L"", button(0).cur[0].AppPath,
                                                         user ? hotKeyB.AppParameter : L"Up");
            break;
        case BROWSE: // the editor of button 2's function takes another program
            clickButton(1);
            controller.handleHvnFunctionInfoChangedEvent(L"", user ? hotKeyB.AppPath : regedit.AppPath,
                                                         user ? hotKeyB.AppParameter : L"");
            break;
        case TILE:
            controller.handleHvnFunctionTileClickedEvent(&kRotation);
            break;
        }
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);

        const FuncData* expected[2] = {c.button1, c.button2};
        for (DWORD b = 0; b < 2; ++b) {
            SCOPED_TRACE(testing::Message() << "button " << b + 1);
            if (expected[b])
                EXPECT_EQ(rawRecord(WT_NORMAL, b + 1), wholeRecord(*expected[b]));
            else if (user)
                EXPECT_EQ(rawRecord(WT_NORMAL, b + 1), wholeRecord(hotKey));
            else
                EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, WT_NORMAL, b + 1));
            // The other environments showed their defaults and kept them.
            for (DWORD wt = 1; wt < 3; ++wt)
                EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, wt, b + 1)) << wt;
            // The machine's records are the service's to write.
            FuncData machine;
            QMReg reg;
            ASSERT_TRUE(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, b + 1, machine) ==
                        RecordRead::Whole);
            EXPECT_TRUE(AssignmentRules::sameRecord(machine, b == 0 ? volumeDown : calculator));
        }
        endCase();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
}

// A stored record with a value the program cannot read is refused by the
// service, which runs the default in its place: the screen shows that
// default, and OK leaves the stored values as they are unless the user
// changes the record, which then is stored whole.
TEST_F(Controller, AnUnreadableRecordShowsTheDefaultAndStaysUnlessChanged)
{
    // Button 1's stored Desktop assignment: a number stored as text and a
    // parameter too long to read.
    const std::wstring longParameter(3000, L'p');
    struct Case {
        const char* what;
        void (*act)(ControllerBase&, FakeUI&);
        const FuncData* button1; // stored whole afterwards; null: as it was
        bool button2Written;
    } cases[] = {
        {"nothing changed", [](ControllerBase&, FakeUI&) {}, nullptr, false},
        {"Default, which it already shows", [](ControllerBase& c, FakeUI&) { c.handleActionButtonClickedEvent(3); },
         nullptr, false},
        {"an editor changes the parameter",
         [](ControllerBase& c, FakeUI&) { c.handleHvnFunctionInfoChangedEvent(L"Volume", L"", L"Down"); },
         &kVolumeDown, false},
        {"another button changes",
         [](ControllerBase& c, FakeUI& ui) {
             Button& b = ui.buttons->buttons[1];
             c.handleHvnDeviceButtonClickedEvent(b.id, &b.cur[0], &b.cur[1], &b.cur[2]);
             c.handleHvnFunctionTileClickedEvent(&kRotation);
         },
         nullptr, true},
        {"a tile replaces the whole assignment",
         [](ControllerBase& c, FakeUI&) { c.handleHvnFunctionTileClickedEvent(&kRotation); }, &kRotation, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"User", QM_UNSET));
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, currentKey(WT_NORMAL, 1).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        cfg_test::setText(h, L"Name", L"Volume");
        cfg_test::setText(h, L"FunctionCode", L"five");
        cfg_test::setText(h, L"AppPath", L"");
        cfg_test::setText(h, L"AppParameter", longParameter);
        RegCloseKey(h);
        const std::vector<RawValue> before = rawRecord(WT_NORMAL, 1);
        ASSERT_EQ(before[3], textValue(longParameter));

        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kVolume)});
        controller.refresh();
        EXPECT_TRUE(AssignmentRules::sameRecord(button(0).cur[0], kVolume));
        EXPECT_TRUE(AssignmentRules::sameRecord(button(0).shown, kVolume));
        c.act(controller, *ui);
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);

        EXPECT_EQ(rawRecord(WT_NORMAL, 1), c.button1 ? wholeRecord(*c.button1) : before);
        for (DWORD wt = 1; wt < 3; ++wt)
            EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", wt, 1), -1) << wt;
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2), c.button2Written ? 0x07 : -1);
        endCase();
    }
}

// What a re-read of a default record does first (see ControllerBase).
std::function<void()> gOnDefaultReread;
void onDefaultReread()
{
    if (gOnDefaultReread)
        gOnDefaultReread();
}

// The machine's default records as the screen may find them while the
// service's start rewrites one (its key made anew, some values not yet
// written), or damaged: only the service knows the device's defaults, so
// such a record is read again for a moment and, while it cannot be read
// whole or names no function the button runs there, the layout's default
// stands in on the screen but is never chosen for the user: Default leaves
// the button's records as stored, and OK stores nothing of it. The Security
// lookup passes over such a record and asks again at the next load.
TEST_F(Controller, ADefaultNotReadWholeIsNeverChosenForTheUser)
{
    const FuncData volumeUp = with(kVolume, L"C:\\Tools\\Osd.exe", L"Up");
    const FuncData calculator = with(kCalculator, L"C:\\Windows\\System32\\calc.exe", L"");
    const std::wstring product = QMReg::productKey();
    // Only the values of F that NAMES lists, in a new default key.
    auto storePart = [&](DWORD id, const FuncData& f, const std::vector<std::wstring>& names) {
        return kh_test::writeRecordValues(HKEY_LOCAL_MACHINE,
                                          product + L"\\DefaultFunction\\Normal\\Button" + std::to_wstring(id), f,
                                          names);
    };
    const std::vector<std::wstring> all = kh_test::allRecordValues();
    FuncData noFunction = volumeUp;
    noFunction.FunctionCode = 0;
    struct Case {
        const char* what;
        FuncData stored;
        std::vector<std::wstring> values;
        bool wholeOnReread; // the service finishes it while the screen reads again
        bool chosen;        // Default chooses it, OK stores it
    } cases[] = {
        {"Name and FunctionCode", volumeUp, {L"Name", L"FunctionCode"}, false, false},
        {"Name alone", volumeUp, {L"Name"}, false, false},
        {"all but AppParameter", volumeUp, {L"Name", L"FunctionCode", L"AppPath"}, false, false},
        {"no key at all", volumeUp, {}, false, false},
        {"FunctionCode 0, read whole", noFunction, all, false, false},
        {"Name alone, whole once read again", volumeUp, {L"Name"}, true, true},
    };
    ControllerBase::setDefaultRereadHookForTest(&onDefaultReread);
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, calculator));
        ASSERT_TRUE(storePart(1, c.stored, c.values));
        // Counted from the screen's load of the assignments on.
        int rereads = 0;
        bool loading = false;
        gOnDefaultReread = [&] {
            if (loading && rereads++ == 0 && c.wholeOnReread)
                storePart(1, c.stored, all);
        };
        // The layout's default stands in for the one the service writes.
        start({makeButton(1, kVolume, kVolume, kRotation)});
        if (c.values.empty()) {
            ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, (product + L"\\DefaultFunction\\Normal\\Button1").c_str()),
                      ERROR_SUCCESS);
        }
        loading = true;
        controller.refresh();
        loading = false;
        EXPECT_EQ(rereads > 0, c.values.size() > 0 && c.values.size() < all.size());
        EXPECT_TRUE(AssignmentRules::sameRecord(button(0).cur[0], calculator));
        controller.handleHvnFunctionTileClickedEvent(&kRotation);
        controller.handleActionButtonClickedEvent(3);
        const FuncData& shown = c.chosen ? volumeUp : calculator;
        EXPECT_TRUE(AssignmentRules::sameRecord(button(0).shown, shown)) << kh_test::utf8(button(0).shown.Name);
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);
        if (c.chosen)
            EXPECT_EQ(rawRecord(WT_NORMAL, 1), wholeRecord(volumeUp));
        else
            EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, WT_NORMAL, 1)) << "the machine's Calculator stays";
        for (DWORD wt = 1; wt < 3; ++wt)
            EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, wt, 1)) << wt;
        endCase();
    }
    gOnDefaultReread = nullptr;
    QMReg::setQueryUserTokenForTest(nullptr);

    // The Security button's default with its code but no path or parameter:
    // the program-wide value stays unset, as for a button with no default,
    // until a later load reads it whole.
    ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
    ASSERT_TRUE(storePart(4, kSecurity, {L"Name", L"FunctionCode"}));
    start({makeButton(4, kSecurity, kSecurity, kSecurity)});
    EXPECT_EQ(gQMSettings.securityButtonProgramable, QM_UNSET);
    controller.lookUpSecurityButton();
    EXPECT_EQ(gQMSettings.securityButtonProgramable, QM_UNSET);
    ASSERT_TRUE(storePart(4, kSecurity, all));
    controller.lookUpSecurityButton();
    EXPECT_EQ(gQMSettings.securityButtonProgramable, 1u) << "read whole, it decides";
    ControllerBase::setDefaultRereadHookForTest(nullptr);
}

// The screen shows for each button and environment what the service runs:
// a stored record the service's rules refuse shows as the default it runs
// in its place, in either hive.
TEST_F(Controller, AStoredRecordTheServiceRefusesShowsAsTheDefaultItRuns)
{
    ButtonStyle fixed;
    fixed.Id = 3;
    fixed.Programable = 0;
    ButtonStyle noFn;
    noFn.Id = 2;
    noFn.Programable = 1;
    noFn.ExcludeFunctionIds = L"3";
    // The Fn code with another function's texts is not Fn's own record.
    const FuncData fnWithProgram = with(kFn, L"cmd.exe", L"/c anything");
    struct Case {
        const char* what;
        DWORD button, wt;
        const FuncData* stored;
        const FuncData* fnLayerStored; // also stored for the same button's Fn layer
        DWORD shownCode, fnLayerShownCode;
    } cases[] = {
        {"offered", 1, WT_NORMAL, &kRotation, nullptr, 0x07, 0x07},
        {"Fn where the button's layout excludes it", 2, WT_NORMAL, &kFn, nullptr, 0x05, 0x07},
        {"a button no layout lets be programmed", 3, WT_NORMAL, &kRotation, nullptr, 0x05, 0x07},
        {"the Security setting 0", 4, WT_NORMAL, &kRotation, nullptr, 0x0A, 0x0A},
        {"Fn paired on the Fn layer", 1, WT_NORMAL, &kFn, &kFn, 0x03, 0x03},
        {"Fn alone on the Fn layer", 1, WT_WINLOGON, &kVolume, &kFn, 0x05, 0x07},
        {"Fn with a program on the Fn layer", 1, WT_NORMAL, &kFn, &fnWithProgram, 0x03, 0x07},
    };
    for (const char* based : {"Device", "User"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << based << ", " << c.what);
            useModel({fixed, noFn});
            HKEY root = std::string(based) == "User" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
            ASSERT_TRUE(storeSettings(std::string(based) == "User" ? L"User" : L"Device", 0));
            ASSERT_TRUE(store(root, L"CurrentFunction", c.wt, c.button, *c.stored));
            if (c.fnLayerStored) {
                ASSERT_TRUE(store(root, L"CurrentFunction", WT_FN, c.button, *c.fnLayerStored));
            }
            start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation),
                   makeButton(3, kVolume, kVolume, kRotation), makeButton(4, kSecurity, kSecurity, kSecurity)});
            controller.refresh();
            EXPECT_EQ(button(c.button - 1).cur[c.wt].FunctionCode, c.shownCode);
            EXPECT_EQ(button(c.button - 1).cur[WT_FN].FunctionCode, c.fnLayerShownCode);
            if (c.wt == WT_NORMAL) {
                EXPECT_EQ(button(c.button - 1).shown.FunctionCode, c.shownCode);
            }
            // What the service runs is what OK keeps: nothing to store.
            EXPECT_EQ(pressOk(controller, false), L"");
            EXPECT_EQ(storedCode(root, L"CurrentFunction", c.wt, c.button), static_cast<long>(c.stored->FunctionCode));
            endCase();
        }
    }
}

TEST_F(Controller, OkFailingPartWayPutsBackTheButtonsItHadWritten)
{
    struct Case {
        const char* name;
        bool button1Stored; // button 1's Desktop key there before OK
    } cases[] = {{"stored key", true}, {"no key yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"User", QM_UNSET));
        if (c.button1Stored) {
            ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, kVolume));
        }
        // Under a volatile key no lasting key can be made: every Fn-layer
        // write fails, the Desktop ones succeed.
        HKEY h = nullptr;
        std::wstring current = std::wstring(QMReg::productKey()) + L"\\CurrentFunction";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, current.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
        std::wstring fn = current + L"\\Fn";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, fn.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);

        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
        controller.refresh();
        controller.handleHvnFunctionTileClickedEvent(&kRotation); // button 1, Desktop: written first
        clickEnvironment(WT_FN);
        clickButton(1);
        controller.handleHvnFunctionTileClickedEvent(&kVolume); // button 2, Fn layer: fails

        EXPECT_EQ(pressOk(controller, true), L"The button assignments could not be saved. The buttons already saved "
                                             L"were put back as they were. Please try again.");
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1), c.button1Stored ? 0x05 : -1);
        if (c.button1Stored) {
            EXPECT_EQ(rawValue(WT_NORMAL, 1, L"AppParameter"), textValue(L"Up"));
        }
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_FN, 2), -1);
        EXPECT_NE(WaitForSingleObject(events.refresh, 0), WAIT_OBJECT_0);
        EXPECT_FALSE(hidePosted());
        // The screen keeps the choices for another try.
        EXPECT_EQ(button(0).cur[0].FunctionCode, 0x07u);
        EXPECT_EQ(button(1).cur[2].FunctionCode, 0x05u);
        endCase();
    }
}

TEST_F(Controller, FnOnDesktopMirrorsIntoTheFnLayerAndGoesBackWithIt)
{
    start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kVolume)});
    controller.refresh();
    EXPECT_EQ(ui->env->selected, 0);
    EXPECT_FALSE(ui->env->fnVisible);

    controller.handleHvnFunctionTileClickedEvent(&kFn);
    EXPECT_EQ(button(0).cur[0].FunctionCode, 0x03u);
    EXPECT_EQ(button(0).cur[2].FunctionCode, 0x03u);
    EXPECT_TRUE(ui->env->fnVisible);

    // In the Fn layer the Fn key is disabled, the others are not.
    clickButton(1);
    clickEnvironment(WT_FN);
    EXPECT_FALSE(button(0).enabled);
    EXPECT_TRUE(button(1).enabled);
    EXPECT_EQ(ui->tiles->set, 2);
    EXPECT_EQ(ui->tiles->layouts, 1);
    // A tile there changes only the Fn-layer function of the selected button.
    controller.handleHvnFunctionTileClickedEvent(&kProgram);
    EXPECT_EQ(button(1).cur[2].FunctionCode, 0x01u);
    EXPECT_EQ(button(1).cur[0].FunctionCode, 0x05u);

    // Back on Desktop, button 1 loses Fn: its Fn layer returns to its
    // default, the Fn button goes and Desktop is selected again.
    clickEnvironment(WT_NORMAL);
    clickButton(0);
    clickEnvironment(WT_FN);
    EXPECT_FALSE(ui->tiles->windowEnabled); // the selected button is an Fn key
    clickEnvironment(WT_NORMAL);
    controller.handleHvnFunctionTileClickedEvent(&kVolume);
    EXPECT_EQ(button(0).cur[2].FunctionCode, 0x07u);
    EXPECT_FALSE(ui->env->fnVisible);

}

TEST_F(Controller, FnLayerLeftWhenItsLastFnKeyGoes)
{
    start({makeButton(1, kFn, kVolume, kFn)});
    controller.refresh();
    EXPECT_TRUE(ui->env->fnVisible);
    clickEnvironment(WT_FN);
    // Default with an Fn-free device: the Fn layer cannot stay shown.
    button(0).def[0] = kVolume;
    button(0).def[2] = kRotation;
    controller.handleActionButtonClickedEvent(3);
    EXPECT_FALSE(ui->env->fnVisible);
    EXPECT_EQ(ui->env->selected, 0);
    EXPECT_EQ(ui->tiles->set, 0);
    EXPECT_EQ(button(0).shown.FunctionCode, 0x05u);
}

TEST_F(Controller, SecurityButtonFollowsTheStoredSettingElseItsLayout)
{
    struct {
        DWORD stored;
        bool layoutProgramable;
        bool tilesUsable;
        DWORD programWide;
    } cases[] = {
        {0, true, false, 0}, {1, false, true, 1}, {QM_UNSET, true, true, 1}, {QM_UNSET, false, false, 0},
        // Neither 0 nor 1 decides nothing for the service either: as unset.
        {7, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.layoutProgramable);
        ASSERT_TRUE(storeSettings(L"Device", c.stored));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"DefaultFunction", WT_NORMAL, 4, kSecurity));
        Button security = makeButton(4, kSecurity, kSecurity, kSecurity);
        security.programable = c.layoutProgramable;
        start({security, makeButton(1, kVolume, kVolume, kVolume)});
        EXPECT_EQ(gQMSettings.securityButtonProgramable, c.programWide);
        controller.refresh();
        EXPECT_EQ(ui->tiles->windowEnabled, c.tilesUsable);
        clickButton(1);
        EXPECT_TRUE(ui->tiles->windowEnabled);
        clickButton(0);
        EXPECT_EQ(ui->tiles->windowEnabled, c.tilesUsable);
        endCase();
    }
}

TEST_F(Controller, ExcludedTilesFollowTheSelectedButton)
{
    Button a = makeButton(1, kVolume, kVolume, kVolume);
    a.exclude = L"7";
    Button b = makeButton(2, kVolume, kVolume, kVolume);
    b.exclude = L"5,9";
    Button c = makeButton(3, kVolume, kVolume, kVolume);
    start({a, b, c});
    controller.refresh();
    EXPECT_EQ(ui->tiles->disabled, (std::set<DWORD>{7}));
    clickButton(1);
    EXPECT_EQ(ui->tiles->disabled, (std::set<DWORD>{5, 9}));
    clickButton(2);
    EXPECT_TRUE(ui->tiles->disabled.empty());
    // A button that may not be programmed keeps the panel off.
    button(2).programable = false;
    clickButton(2);
    EXPECT_FALSE(ui->tiles->windowEnabled);
    clickButton(0);
    EXPECT_TRUE(ui->tiles->windowEnabled);
}

TEST_F(Controller, DefaultThenCancelStoresNothingAndTheNextShowReloads)
{
    ASSERT_TRUE(storeSettings(L"User", QM_UNSET));
    ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, kRotation));
    start({makeButton(1, kVolume, kVolume, kVolume)});
    controller.refresh();
    EXPECT_EQ(button(0).cur[0].FunctionCode, 0x07u);
    controller.handleActionButtonClickedEvent(3);
    EXPECT_EQ(button(0).cur[0].FunctionCode, 0x05u);
    EXPECT_EQ(button(0).shown.FunctionCode, 0x05u);
    EXPECT_EQ(ui->info->shown.FunctionCode, 0x05u);
    EXPECT_FALSE(hidePosted());
    controller.handleActionButtonClickedEvent(2);
    EXPECT_TRUE(hidePosted());
    EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1), 0x07);
    EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_WINLOGON, 1), -1);
    controller.refresh();
    EXPECT_EQ(button(0).cur[0].FunctionCode, 0x07u);
}

TEST_F(Controller, ParameterChangeReachesTheButtonAndThePanel)
{
    start({makeButton(1, kVolume, kVolume, kVolume)});
    controller.refresh();
    controller.handleHvnFunctionInfoChangedEvent(L"Volume", L"C:\\x.exe", L"Down");
    EXPECT_EQ(button(0).cur[0].AppParameter, L"Down");
    EXPECT_EQ(button(0).cur[0].AppPath, L"C:\\x.exe");
    EXPECT_EQ(button(0).cur[1].AppParameter, L"Up");
    EXPECT_EQ(button(0).shown.AppParameter, L"Down");
    EXPECT_EQ(ui->info->shown.AppParameter, L"Down");
}

} // namespace

namespace {

// Stores F for button ID's desktop in the machine's hive as a key made anew:
// Wine keeps a key's write time when a value is set to what it holds.
bool storeMachineAfresh(DWORD id, const FuncData& f)
{
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\CurrentFunction\\Normal\\Button" + std::to_wstring(id);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, id, f);
}

// What the service records at its start, and whether the test's service
// manager says that service still runs as that process.
bool gRecordedServiceRuns = false;
std::wstring gAskedService;
DWORD gAskedProcess = 0;

bool recordedServiceRuns(const std::wstring& serviceName, DWORD processId, const FILETIME&)
{
    gAskedService = serviceName;
    gAskedProcess = processId;
    return gRecordedServiceRuns;
}

bool recordRunningService(const wchar_t* based)
{
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\" + QMREG_RUNNING_KEY;
    DWORD pid = 4242;
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SettingBased", REG_SZ, based,
                           static_cast<DWORD>((wcslen(based) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
           RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceName", REG_SZ, L"Keelhouse", 20) ==
               ERROR_SUCCESS &&
           RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProcessId", REG_DWORD, &pid, 4) == ERROR_SUCCESS;
}

} // namespace

// The screen, its OK and the administrators-only check work on the basis the
// running service uses, whatever the machine's copy holds by now; on the
// stored one when no service runs, or when the recorded one died without
// removing its record. In Device mode OK removes the user's records the
// screen did not show; in User mode they stay.
TEST_F(Controller, TheScreenWorksOnTheRunningServicesBasisOrTheStoredOneWhenNoneRuns)
{
    struct Case {
        const char* what;
        const wchar_t* stored;
        const wchar_t* running; // null: no record
        bool runs;
        bool user;
    } cases[] = {
        {"running User, stored Device", L"Device", L"User", true, true},
        {"running Device, stored User", L"User", L"Device", true, false},
        {"a dead service's User, stored Device", L"Device", L"User", false, false},
        {"a dead service's Device, stored User", L"User", L"Device", false, true},
        {"none running, stored User", L"User", nullptr, false, true},
    };
    QMReg::setServiceRunsForTest(&recordedServiceRuns);
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(c.stored, QM_UNSET));
        if (c.running) {
            ASSERT_TRUE(recordRunningService(c.running));
        }
        gRecordedServiceRuns = c.runs;
        gAskedService.clear();
        // The user's records older than the machine's: none waits for a copy.
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, kRotation));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2, kCalculator));
        ASSERT_TRUE(kh_test::waitFor(
            [&] {
                storeMachineAfresh(1, kProgram);
                storeMachineAfresh(2, kHotKey);
                return !QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 1) &&
                       !QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2);
            },
            5000));
        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
        controller.refresh();
        if (c.running) {
            EXPECT_EQ(gAskedService, L"Keelhouse");
            EXPECT_EQ(gAskedProcess, 4242u);
        }
        EXPECT_EQ(button(0).shown.FunctionCode, c.user ? 0x07u : 0x01u);
        EXPECT_EQ(button(1).shown.FunctionCode, c.user ? 0x06u : 0x0Cu);
        controller.handleHvnFunctionTileClickedEvent(&kVolume);
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1), 0x05);
        EXPECT_EQ(storedCode(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 2), c.user ? 0x06 : -1);
        EXPECT_EQ(storedCode(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 2), 0x0C);
        endCase();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
    QMReg::setServiceRunsForTest(nullptr);
}

// A record runs as its function code defines it: one stored with another
// function's name shows by its code's name, stays as stored while the user
// leaves it alone, and is stored by that name once edited.
TEST_F(Controller, ARecordShowsAndIsStoredByItsFunctionCodesName)
{
    FuncData misnamed = with(kHotKey, L"C:\\Tools\\HotKey.exe", L"17,0,16,0,67,0,1");
    misnamed.Name = L"Volume";
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "left alone");
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"User", QM_UNSET));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, misnamed));
        start({makeButton(1, kVolume, kVolume, kRotation)});
        controller.refresh();
        EXPECT_EQ(button(0).shown.Name, L"Hot Key");
        EXPECT_EQ(ui->info->shown.Name, L"Hot Key");
        if (edited)
            controller.handleHvnFunctionInfoChangedEvent(L"Hot Key", misnamed.AppPath, L"17,18,0,0,67,0,1");
        EXPECT_EQ(pressOk(controller, false), L"");
        FuncData expected = misnamed;
        if (edited) {
            expected.Name = L"Hot Key";
            expected.AppParameter = L"17,18,0,0,67,0,1";
        }
        EXPECT_EQ(rawRecord(WT_NORMAL, 1), wholeRecord(expected));
        endCase();
    }
}

// A function the user chooses is stored even when it looks as the loaded
// record: the service may run another in its place (the Security button's
// default while it was locked), and only a stored choice reaches it.
TEST_F(Controller, AChosenFunctionIsStoredEvenWhenItLooksAsTheLoadedOne)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
    ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
    ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, kHotKey));
    start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
    controller.refresh();
    ASSERT_EQ(button(0).shown.FunctionCode, 0x0Cu);
    controller.handleHvnFunctionTileClickedEvent(&kHotKey);
    EXPECT_EQ(pressOk(controller, false), L"");
    EXPECT_EQ(rawRecord(WT_NORMAL, 1), wholeRecord(kHotKey));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, WT_NORMAL, 2)); // left alone: not written
}

// Settings changes "SecurityButtonProgramable" while the screen is shown: the
// Security button shows what the service then runs (its default while
// locked, its stored record once unlocked) with its tiles off or on; a choice
// on another button stays.
TEST_F(Controller, ASecuritySettingChangedWhileShownShowsWhatTheServiceThenRuns)
{
    ASSERT_TRUE(storeSettings(L"Device", 1));
    ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 4, kHotKey));
    start({makeButton(4, kSecurity, kSecurity, kSecurity), makeButton(1, kVolume, kVolume, kRotation)});
    controller.refresh();
    clickButton(1);
    controller.handleHvnFunctionTileClickedEvent(&kCalculator);
    clickButton(0);
    ASSERT_EQ(button(0).shown.FunctionCode, 0x0Cu);
    ASSERT_TRUE(ui->tiles->windowEnabled);
    struct {
        DWORD setting;
        DWORD shown;
        bool tiles;
    } steps[] = {{0, 0x0A, false}, {1, 0x0C, true}};
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.setting);
        // Settings stores the administrator's choice in their own key, newer
        // than the machine's: the service puts it in force at its event.
        const std::wstring settingsKey = std::wstring(QMReg::productKey()) + L"\\Settings";
        ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_LOCAL_MACHINE, settingsKey)));
        ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_CURRENT_USER, settingsKey)));
        QMSettings own;
        copyFixedText(own.settingBased, L"Device");
        own.securityButtonProgramable = s.setting;
        own.themeMode = 0;
        ASSERT_TRUE(QMReg().writeQMSettings(HKEY_CURRENT_USER, own));
        controller.onSecuritySettingChanged();
        EXPECT_EQ(button(0).cur[WT_NORMAL].FunctionCode, s.shown);
        EXPECT_EQ(button(0).shown.FunctionCode, s.shown);
        EXPECT_EQ(ui->info->shown.FunctionCode, s.shown);
        EXPECT_EQ(ui->tiles->windowEnabled, s.tiles);
        EXPECT_EQ(button(1).cur[WT_NORMAL].FunctionCode, 0x06u);
    }
    QMReg::setQueryUserTokenForTest(nullptr);
}

// Another administrator changes the Security setting while this program
// runs: the service puts it in force (the machine's copy). The screen shown
// again shows what a press then runs, the tiles following; not the setting
// the program started with.
TEST_F(Controller, TheScreenShownAgainFollowsTheSecuritySettingInForce)
{
    ASSERT_TRUE(storeSettings(L"Device", 1));
    ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 4, kHotKey));
    start({makeButton(4, kSecurity, kSecurity, kSecurity), makeButton(1, kVolume, kVolume, kRotation)});
    struct {
        DWORD inForce;
        DWORD shown;
        bool tiles;
    } shows[] = {{1, 0x0C, true}, {0, 0x0A, false}, {1, 0x0C, true}};
    for (const auto& s : shows) {
        SCOPED_TRACE(s.inForce);
        ASSERT_TRUE(storeSettings(L"Device", s.inForce));
        controller.refresh();
        EXPECT_EQ(button(0).shown.FunctionCode, s.shown);
        EXPECT_EQ(ui->tiles->windowEnabled, s.tiles);
    }
}

// A record of the user's that the service cannot take (a value of another
// type, a standard user's program for every user) leaves the machine's
// record running in Device mode: the screen shows that record, not the
// default.
TEST_F(Controller, AUserRecordTheServiceCannotTakeShowsTheMachinesRecordItRuns)
{
    FuncData program = funcOf(6, 0x06, L"Calculator");
    program.AppPath = L"C:\\Users\\a\\Mine.exe";
    struct Case {
        const char* what;
        const wchar_t* value; // a value rewritten with another type; null: none
        DWORD type;
        bool standard;
        const FuncData* stored;
    } cases[] = {
        {"FunctionCode as REG_BINARY", L"FunctionCode", REG_BINARY, false, &kRotation},
        {"FunctionCode as REG_SZ", L"FunctionCode", REG_SZ, false, &kRotation},
        {"AppParameter as REG_DWORD", L"AppParameter", REG_DWORD, false, &kRotation},
        {"a standard user's program", nullptr, 0, true, &program},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gStandardUser = c.standard;
        ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, kHotKey));
        ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_LOCAL_MACHINE, currentKey(WT_NORMAL, 1))));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, *c.stored));
        if (c.value) {
            const DWORD seven = 7;
            const void* data = c.type == REG_SZ ? static_cast<const void*>(L"7") : &seven;
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, currentKey(WT_NORMAL, 1).c_str(), c.value, c.type, data, 4),
                      ERROR_SUCCESS);
        }
        start({makeButton(1, kVolume, kVolume, kRotation)});
        controller.refresh();
        EXPECT_EQ(button(0).shown.FunctionCode, 0x0Cu);
        EXPECT_EQ(ui->info->shown.FunctionCode, 0x0Cu);
        endCase();
    }
    gStandardUser = false;
    QMReg::setQueryUserTokenForTest(nullptr);
}

// In Device mode the screen shown again right after OK, before the service
// has copied the user's records, shows what OK stored; once the machine's
// record is written after it (the copy, or another administrator's later
// choice), the machine's.
TEST_F(Controller, TheScreenShownRightAfterOkShowsWhatWasStored)
{
    cfg_test::ServiceEvents events;
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
    ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
    ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, kProgram));
    start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
    controller.refresh();
    ASSERT_EQ(button(0).shown.FunctionCode, 0x01u);
    controller.handleHvnFunctionTileClickedEvent(&kRotation);
    EXPECT_EQ(pressOk(controller, false), L"");
    controller.refresh();
    EXPECT_EQ(button(0).shown.FunctionCode, 0x07u);
    EXPECT_EQ(button(1).shown.FunctionCode, 0x05u);
    // The machine's record written after the user's counts again.
    ASSERT_TRUE(kh_test::waitFor(
        [&] {
            storeMachineAfresh(1, kCalculator);
            return !QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 1);
        },
        5000));
    controller.refresh();
    EXPECT_EQ(button(0).shown.FunctionCode, 0x06u);
}

// In Device mode a record the screen showed from the user's key, before the
// service copied it, is the screen's choice: the next OK keeps it whole,
// whatever else that OK stores, so the copy still finds it.
TEST_F(Controller, ARecordShownFromTheUsersKeyIsKeptByTheNextOk)
{
    struct Case {
        const char* what;
        bool otherButton; // the second OK also stores Calculator on button 2
    } cases[] = {
        {"OK on another button", true},
        {"OK with nothing changed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
        ASSERT_TRUE(store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1, kProgram));
        start({makeButton(1, kVolume, kVolume, kRotation), makeButton(2, kVolume, kVolume, kRotation)});
        controller.refresh();
        controller.handleHvnFunctionTileClickedEvent(&kRotation);
        EXPECT_EQ(pressOk(controller, false), L"");
        // Shown again before the service's copy: the user's record.
        controller.refresh();
        ASSERT_EQ(button(0).shown.FunctionCode, 0x07u);
        if (c.otherButton) {
            clickButton(1);
            controller.handleHvnFunctionTileClickedEvent(&kCalculator);
        }
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(rawRecord(WT_NORMAL, 1), wholeRecord(kRotation));
        EXPECT_TRUE(QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 1));
        if (c.otherButton)
            EXPECT_EQ(rawRecord(WT_NORMAL, 2), wholeRecord(kCalculator));
        else
            EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, WT_NORMAL, 2));
        // The defaults the other environments showed are not the user's.
        for (DWORD wt = 1; wt < 3; ++wt)
            EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, wt, 1)) << wt;
        controller.refresh();
        EXPECT_EQ(button(0).shown.FunctionCode, 0x07u);
        EXPECT_EQ(button(1).shown.FunctionCode, c.otherButton ? 0x06u : 0x05u);
        endCase();
    }
}

// In Device mode the machine's key left with values missing by a copy cut
// off part way is no record newer than the user's whole one: the screen
// shows the user's record, which the service runs, and a plain OK keeps it
// for the service's copy.
TEST_F(Controller, AMachineRecordCutOffPartWayLeavesTheUsersChoiceShownAndKept)
{
    const std::vector<std::wstring> all = kh_test::allRecordValues();
    const std::vector<std::vector<std::wstring>> cuts = {
        {}, {all[0]}, {all[0], all[1]}, {all[0], all[1], all[2]}};
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const std::vector<std::wstring>& values : cuts) {
        SCOPED_TRACE(testing::Message() << values.size() << " values");
        cfg_test::ServiceEvents events;
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
        ASSERT_TRUE(storeSettings(L"Device", QM_UNSET));
        ASSERT_TRUE(store(HKEY_CURRENT_USER, L"CurrentFunction", WT_NORMAL, 1, kRotation));
        ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_CURRENT_USER, currentKey(WT_NORMAL, 1))));
        ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, currentKey(WT_NORMAL, 1), kCalculator, values));
        start({makeButton(1, kVolume, kVolume, kRotation)});
        controller.refresh();
        EXPECT_EQ(button(0).shown.FunctionCode, 0x07u);
        EXPECT_EQ(pressOk(controller, false), L"");
        EXPECT_EQ(rawRecord(WT_NORMAL, 1), wholeRecord(kRotation));
        EXPECT_TRUE(QMReg().userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 1));
        endCase();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
}
