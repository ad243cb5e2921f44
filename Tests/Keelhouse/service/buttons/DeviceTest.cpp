// Device classes: factory, default and current assignments, refresh, reload on
// session changes, dedicated buttons through the EC and the old-icon defaults.
#include "AssignmentRules.h"
#include "Race.h"
#include "RegistryClock.h"
#include "ButtonsFixture.h"
#include "CutRecord.h"
#include "Device.h"
#include "FileSecurity.h"
#include "DeviceVKA1.h"
#include "DeviceVKC1.h"
#include "OwnedHandle.h"
#include "SystemStartPolicy.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <typeinfo>

using kh_test::clockPast;
using kh_test::keyTime;

using kh_buttons_test::ButtonsFixture;

namespace {

class DeviceTest : public ButtonsFixture {
protected:
    void SetUp() override
    {
        ButtonsFixture::SetUp();
        addFunction(1, 0x01, L"Unused");
        addFunction(3, 0x03, L"Fn");
        addFunction(5, 0x05, L"Volume", L"osd.exe", L"Up");
        addFunction(6, 0x06, L"Program", L"prog.exe");
        addFunction(7, 0x07, L"Rotation", L"rot.exe", L"90 Degrees");
        addFunction(10, 0x0A, L"Security");
        addFunction(11, 0x0B, L"Brightness", L"osd.exe", L"Up");
        addFunction(19, 0x13, L"Control Centre");
        DeviceButton& b = addButton(1, 4, 5, 6, 7);
        b.DefaultConfigurations[WT_NORMAL].AppParameter = L"Down";
        b.DefaultConfigurations[WT_WINLOGON].AppPath = L"own.exe";
        addButton(2, 9, 6, 6, 6);
        // What the device offers per environment: the logon screen has
        // neither the control centre nor Fn, the Fn layer no Fn.
        CQMXml& xml = CQMXml::getInstance();
        xml.m_normalFunctionIds = L"1,3,5,6,7,10,11,19";
        xml.m_winLogonFunctionIds = L"1,5,6,7,10,11";
        xml.m_fnFunctionIds = L"1,5,6,7,10,11,19";
        xml.m_styles.clear();
    }
    void TearDown() override
    {
        CQMXml& xml = CQMXml::getInstance();
        xml.m_normalFunctionIds.clear();
        xml.m_winLogonFunctionIds.clear();
        xml.m_fnFunctionIds.clear();
        xml.m_styles.clear();
        ButtonsFixture::TearDown();
    }
    std::wstring userKey(const wchar_t* env, DWORD buttonId) const
    {
        return s_productKey + L"\\CurrentFunction\\" + env + L"\\Button" + std::to_wstring(buttonId);
    }
    static size_t count(const std::wstring& text, const std::wstring& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Two layouts (one when SECOND is null), giving button BUTTONID these ExcludeFunctionIds texts.
    static void setLayouts(DWORD buttonId, const wchar_t* first, const wchar_t* second)
    {
        CQMXml& xml = CQMXml::getInstance();
        xml.m_styles.clear();
        for (const wchar_t* exclude : {first, second}) {
            if (exclude == nullptr)
                continue;
            std::unique_ptr<Style> style(new Style());
            for (DWORD id = 1; id <= 3; ++id) {
                std::unique_ptr<ButtonStyle> layout(new ButtonStyle());
                layout->Id = id;
                layout->Programable = 1;
                if (id == buttonId)
                    layout->ExcludeFunctionIds = exclude;
                style->ButtonStyles.push_back(std::move(layout));
            }
            xml.m_styles.push_back(std::move(style));
        }
    }
    // FILE: the start-up's verdict on the device configuration file.
    std::unique_ptr<Device> make(const wchar_t* model = L"QM-T10",
                                 const DeviceFileTrust& file = DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L""))
    {
        copyFixedText(m_info.modelName, model);
        return std::unique_ptr<Device>(DeviceFactory().create(&m_info, file));
    }
    DeviceInfo m_info;
};

TEST_F(DeviceTest, FactoryComparesTheWholeModelNameExactly)
{
    struct Case {
        const wchar_t* model;
        const std::type_info& type;
    } cases[] = {{L"VKA1", typeid(DeviceVKA1)}, {L"VKB4", typeid(DeviceVKA1)}, {L"VKC4", typeid(DeviceVKC1)},
                 {L"VKE1", typeid(DeviceVKC1)}, {L"vka1", typeid(Device)},     {L"VKA1x", typeid(Device)},
                 {L"VKC", typeid(Device)},      {L"", typeid(Device)}};
    for (const Case& c : cases) {
        std::unique_ptr<Device> d = make(c.model);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(typeid(*d) == c.type) << kh_buttons_test::utf8(c.model);
        EXPECT_EQ(d->deviceInfo(), &m_info);
    }
}

TEST_F(DeviceTest, DefaultsComeFromTheModelAndCurrentFallsBackToThem)
{
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Fn", 1, 0x06, L"Machine Fn", L"m.exe", L"/m");
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    EXPECT_EQ(d->buttonCount(), 2u);
    Button* b = d->onBtnEvent(4, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 1u);
    EXPECT_EQ(d->onBtnEvent(3, 1), nullptr);

    // The default configuration's own texts replace the function's non-empty ones.
    EXPECT_EQ(b->defaultFuncs[WT_NORMAL].AppPath, L"osd.exe");
    EXPECT_EQ(b->defaultFuncs[WT_NORMAL].AppParameter, L"Down");
    EXPECT_EQ(b->defaultFuncs[WT_WINLOGON].AppPath, L"own.exe");
    EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"DefaultFunction", L"Winlogon", 1), L"Program");
    EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"DefaultFunction", L"Fn", 2), L"Program");

    FuncData normal = d->copyCurrentFuncData(b, WT_NORMAL);
    EXPECT_EQ(normal.FunctionCode, 0x05u);
    EXPECT_EQ(normal.AppParameter, L"Down");
    FuncData fn = d->copyCurrentFuncData(b, WT_FN);
    EXPECT_EQ(fn.Name, L"Machine Fn");
    EXPECT_EQ(fn.AppParameter, L"/m");
    d->unInit();
    EXPECT_EQ(d->buttonCount(), 0u);
    d->unInit();
}

TEST_F(DeviceTest, SettingBasedUserReadsTheConsoleUsersHive)
{
    // The user's record older than the machine's: in Device mode the start
    // takes only a newer one.
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"User");
    ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, userKey(L"Normal", 2)));
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x06, L"Machine");
    struct Case {
        const wchar_t* setting;
        const wchar_t* expected;
    } cases[] = {{L"User", L"User"}, {L"user", L"Machine"}, {L"Device", L"Machine"}};
    for (const Case& c : cases) {
        copyFixedText(gQMSettings.settingBased, c.setting);
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        EXPECT_EQ(d->copyCurrentFuncData(d->onBtnEvent(9, 0), WT_NORMAL).Name, c.expected)
            << kh_buttons_test::utf8(c.setting);
        d->unInit();
    }
}

TEST_F(DeviceTest, LogonWithoutAndThenWithAConsoleUser)
{
    copyFixedText(gQMSettings.settingBased, L"User");
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"User");
    QMReg::setQueryUserTokenForTest(kh_buttons_test::noUserAtConsole);
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    Button* b = d->onBtnEvent(9, 0);
    EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Program");
    // A session change still without a user keeps the records.
    d->onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
    EXPECT_TRUE(logHas(L"getCurrentUserSid fail, using old(last) func data"));
    EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Program");
    // Other session events reload nothing.
    QMReg::setQueryUserTokenForTest(nullptr);
    d->onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, 6, nullptr, nullptr);
    EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Program");
    d->onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, 1, nullptr, nullptr);
    EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"User");
    d->unInit();
}

TEST_F(DeviceTest, RefreshCopiesTheUsersAssignmentsOrFallsBackToDefaults)
{
    struct Case {
        const wchar_t* setting;
        const wchar_t* untouched; // button 2's desktop record after the refresh
    } cases[] = {
        // The machine's assignment stays in memory as in its records: an
        // administrator's choice is lost to no user's refresh.
        {L"Device", L"Old machine"},
        // The user's hive holds none: the default.
        {L"User", L"Program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_buttons_test::utf8(c.setting));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, L"Device");
        writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x06, L"Old machine");
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        Button* b2 = d->onBtnEvent(9, 0);
        EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, L"Old machine");

        copyFixedText(gQMSettings.settingBased, c.setting);
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Winlogon", 1, 0x06, L"User wl", L"u.exe", L"/u");
        d->onFreshBtnFunctionsEvent();
        Button* b1 = d->onBtnEvent(4, 0);
        FuncData wl = d->copyCurrentFuncData(b1, WT_WINLOGON);
        EXPECT_EQ(wl.Name, L"User wl");
        EXPECT_EQ(wl.AppPath, L"u.exe");
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", 1), L"User wl");
        // Never configured by the user: the machine's key is left alone.
        EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, c.untouched);
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), L"Old machine");
        d->unInit();
    }
}

TEST_F(DeviceTest, AStartWritesOnlyTheDefaultRecordsThatDiffer)
{
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    d->unInit();
    auto key = [](const wchar_t* env, DWORD id) {
        return s_productKey + L"\\DefaultFunction\\" + env + L"\\Button" + std::to_wstring(id);
    };
    // One left half-written by a start that was cut off, one of another
    // device file with keys someone put under it: both are written whole
    // again, the keys under it gone, the others left alone.
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key(L"Normal", 1).c_str(), L"AppParameter"), ERROR_SUCCESS);
    writeRecord(HKEY_LOCAL_MACHINE, L"DefaultFunction", L"Fn", 2, 0x05, L"Volume", L"osd.exe", L"Up");
    const std::wstring junk = key(L"Fn", 2) + L"\\Junk";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (junk + L"\\Deeper").c_str(), L"Left", REG_SZ, L"x", 4),
              ERROR_SUCCESS);
    const wchar_t* const envs[WT_COUNT] = {L"Normal", L"Winlogon", L"Fn"};
    FILETIME before[3][WT_COUNT] = {};
    for (DWORD id = 1; id <= 2; ++id)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            before[id][wt] = keyTime(HKEY_LOCAL_MACHINE, key(envs[wt], id));
            ASSERT_TRUE(clockPast(before[id][wt]));
        }

    d = make();
    ASSERT_TRUE(d->init());
    for (Button* b : {d->onBtnEvent(4, 1), d->onBtnEvent(9, 1)}) {
        ASSERT_NE(b, nullptr);
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            SCOPED_TRACE(kh_buttons_test::utf8(key(envs[wt], b->id)));
            FuncData stored;
            ASSERT_TRUE(QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, stored) ==
                        RecordRead::Whole);
            EXPECT_TRUE(AssignmentRules::sameRecord(stored, b->defaultFuncs[wt]));
            const bool rewritten = (b->id == 1 && wt == WT_NORMAL) || (b->id == 2 && wt == WT_FN);
            const FILETIME now = keyTime(HKEY_LOCAL_MACHINE, key(envs[wt], b->id));
            EXPECT_EQ(CompareFileTime(&now, &before[b->id][wt]) != 0, rewritten);
        }
    }
    HKEY left = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, junk.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &left),
              ERROR_FILE_NOT_FOUND);
    if (left != nullptr)
        RegCloseKey(left);
    d->unInit();
}

TEST_F(DeviceTest, MissingDefaultFunctionFailsTheInit)
{
    addButton(3, 11, 6, 42, 6);
    std::unique_ptr<Device> d = make();
    EXPECT_FALSE(d->init());
    EXPECT_TRUE(logHas(L"Device::loadBtnsDefaultConfigurationFromXml loadFuncDataFromXml(winlogonDefaultFunctionId=42) fail"));
    EXPECT_TRUE(logHas(L"Device::init loadBtnsDefaultConfigurationFromXml fail"));
    d->unInit();
}

TEST_F(DeviceTest, DedicatedButtonsAreHandedToTheServiceAndBack)
{
    DeviceButton& dedicated = addButton(3, 12, 6, 6, 6);
    dedicated.Dedicated = 3;
    dedicated.EcAddress = 0x35;
    dedicated.BitNumber = 5;
    for (BYTE partly : {1, 2}) {
        DeviceButton& b = addButton(10 + partly, 20 + partly, 6, 6, 6);
        b.Dedicated = partly;
        b.EcAddress = 0x40;
        b.BitNumber = 1;
    }
    setEc(0x35, 0x00);
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    EXPECT_EQ(ec(0x35), 0x20);
    EXPECT_EQ(journalCount("HvnApi_ECDevice_WriteByte"), 1u);
    // Resume from suspend: nothing left to change.
    d->onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    EXPECT_TRUE(logHas(L"Device::onServiceContrlEvent resume from suspend"));
    EXPECT_EQ(journalCount("HvnApi_ECDevice_WriteByte"), 1u);
    d->unInit();
    EXPECT_EQ(ec(0x35), 0x00);
    EXPECT_EQ(journalCount("HvnApi_ECDevice_WriteByte"), 2u);
    EXPECT_EQ(journalCount("HvnApi_ECDevice_ReadByte(0x40"), 0u);
}

// The EC byte and bit come from the device configuration file: from one that
// users may change, the button stays with the EC, at start, resume and stop
// alike, each with one line, and the service still starts.
TEST_F(DeviceTest, ADedicatedButtonOfAFileUsersMayChangeStaysWithTheEc)
{
    DeviceButton& dedicated = addButton(3, 12, 6, 6, 6);
    dedicated.Dedicated = 3;
    dedicated.EcAddress = 0x99;
    dedicated.BitNumber = 5;
    setEc(0x99, 0x00);
    const std::wstring refusal = L"DeviceFileTrust refused the EC address 0x99 bit 5 of Button3 from "
                                 L"C:\\svc\\Quillmark.xml: the device configuration file is writable by "
                                 L"non-administrators";
    std::unique_ptr<Device> d = make(L"QM-T10", DeviceFileTrust(L"C:\\svc\\Quillmark.xml",
                                                                L"the device configuration file is writable by "
                                                                L"non-administrators"));
    ASSERT_TRUE(d->init());
    d->onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    d->unInit();
    EXPECT_EQ(count(newLog(), refusal), 3u) << kh_test::utf8(newLog());
    EXPECT_EQ(journalCount("HvnApi_ECDevice_ReadByte"), 0u);
    EXPECT_EQ(journalCount("HvnApi_ECDevice_WriteByte"), 0u);
    EXPECT_EQ(ec(0x99), 0x00);
}

TEST_F(DeviceTest, OldIconsChangeTheDefaultsBeforeTheButtonsAreBuilt)
{
    CQMXml::getInstance().m_deviceButtons.clear();
    struct Ids {
        DWORD normal, winlogon, fn;
        const wchar_t *pn, *pw, *pf;
    };
    struct Case {
        const wchar_t* model;
        BYTE flag;
        Ids before, after;
    } cases[] = {
        {L"VKA1", 0x02, {11, 11, 11, L"Up", L"Down", L"Up"}, {11, 11, 11, L"Up", L"Up", L"Up"}},
        {L"VKA1", 0x4A, {11, 11, 5, L"Up", L"Up", L""}, {11, 11, 5, L"Down", L"Down", L""}},
        {L"VKA1", 0x02, {19, 7, 11, L"", L"", L"Down"}, {10, 10, 11, L"", L"", L"Down"}},
        {L"VKA1", 0x02, {5, 6, 19, L"", L"", L""}, {5, 6, 10, L"", L"", L""}},
        // An Fn id 19 ends the button's turn: its "Down" and "Up" stay as they are.
        {L"VKA1", 0x02, {11, 11, 19, L"Down", L"Up", L""}, {11, 11, 10, L"Down", L"Up", L""}},
        {L"VKC1", 0x02, {19, 7, 19, L"", L"", L""}, {10, 10, 10, L"", L"", L""}},
        {L"VKC1", 0x02, {11, 11, 11, L"Up", L"Up", L"Down"}, {11, 11, 11, L"Up", L"Up", L"Down"}},
        {L"VKA1", 0x06, {19, 11, 11, L"", L"Up", L"Up"}, {19, 11, 11, L"", L"Up", L"Up"}},
        {L"VKA1", 0x00, {19, 11, 11, L"", L"Up", L"Up"}, {19, 11, 11, L"", L"Up", L"Up"}},
        {L"QM-T10", 0x02, {19, 11, 11, L"", L"Up", L"Up"}, {19, 11, 11, L"", L"Up", L"Up"}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        CQMXml::getInstance().m_deviceButtons.clear();
        DeviceButton& b = addButton(1, 0, c.before.normal, c.before.winlogon, c.before.fn);
        b.DefaultConfigurations[WT_NORMAL].AppParameter = c.before.pn;
        b.DefaultConfigurations[WT_WINLOGON].AppParameter = c.before.pw;
        b.DefaultConfigurations[WT_FN].AppParameter = c.before.pf;
        setNvram(0xE1, c.flag);
        std::unique_ptr<Device> d = make(c.model);
        ASSERT_TRUE(d->init());
        const Ids& a = c.after;
        const DWORD ids[3] = {a.normal, a.winlogon, a.fn};
        const wchar_t* params[3] = {a.pn, a.pw, a.pf};
        Button* btn = d->onBtnEvent(0, 1);
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            EXPECT_EQ(b.DefaultConfigurations[wt].FunctionId, ids[wt]) << wt;
            EXPECT_EQ(btn->defaultFuncs[wt].Id, ids[wt]) << wt;
            if (params[wt][0] != L'\0') {
                EXPECT_EQ(btn->defaultFuncs[wt].AppParameter, params[wt]) << wt;
            }
        }
        d->unInit();
    }
}

// The pairs of the loaded configuration, each under its function's code; the
// launcher is never one, wherever it lies.
TEST_F(DeviceTest, SystemAccountCommandsAreThePairsOfTheLoadedConfiguration)
{
    addFunction(20, 0x06, L"Admin", L"C:\\Tools\\admin.exe", L"/a");
    addFunction(21, 0x06, L"Launcher", gKeelhouseFilePath + L"\\Lampwick.exe");
    CQMXml::getInstance().m_deviceButtons[1]->DefaultConfigurations[WT_FN].AppPath = L"C:\\Tools\\fn.exe";
    // Pairs come only from a file users cannot change; Wine makes file security up.
    SimulatedFileSecurity security;
    setFileSecurityPortForTest(&security);
    initSystemStartPolicy(judgeDeviceFile());
    setFileSecurityPortForTest(nullptr);
    struct Case {
        DWORD code;
        std::wstring path;
        const wchar_t* parameter;
        bool allowed;
    } cases[] = {
        {0x06, L"c:\\tools\\ADMIN.exe", L"/a", true},
        {0x06, L"C:\\Tools\\fn.exe", L"", true},       // a default configuration of function 6
        {0x10, L"C:\\Tools\\fn.exe", L"", false},      // not this function's
        {0x06, L"C:\\Tools\\admin.exe", L"", false},   // not the administrator's parameters
        {0x06, gKeelhouseFilePath + L"\\Lampwick.exe", L"", false},
        {0x06, gKeelhouseFilePath + L"\\Tool.exe", L"", false},
        {0x06, L"C:\\Tools\\other.exe", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.path));
        SystemCommand command;
        EXPECT_EQ(SystemStartPolicy::configured(c.code, c.path, c.parameter, &command), c.allowed);
    }
    SystemStartPolicy::setAdminPairs({});
}

// A user's record is taken over only when every value was read whole with
// its type; otherwise the button keeps what it has, the machine's key is not
// written, and one line names the button and the value.
TEST_F(DeviceTest, RefreshKeepsTheAssignmentWhenAUserValueCannotBeReadWhole)
{
    const std::wstring longPath(5000, L'a');
    const std::wstring withTail(L"mine.exe\0tail.exe", 18);
    const wchar_t multi[] = L"mine.exe\0other.exe\0";
    const DWORD six = 6;
    struct Case {
        const char* what;
        const wchar_t* value;
        DWORD type;
        const void* data;
        DWORD bytes;
    } cases[] = {
        {"AppPath of 5,000 characters", L"AppPath", REG_SZ, longPath.c_str(),
         static_cast<DWORD>((longPath.size() + 1) * sizeof(wchar_t))},
        {"AppPath as REG_BINARY", L"AppPath", REG_BINARY, L"mine.exe", 18},
        {"AppPath as REG_DWORD", L"AppPath", REG_DWORD, &six, 4},
        {"AppPath as REG_MULTI_SZ", L"AppPath", REG_MULTI_SZ, multi, sizeof multi},
        {"AppPath with text after its end", L"AppPath", REG_SZ, withTail.c_str(),
         static_cast<DWORD>((withTail.size() + 1) * sizeof(wchar_t))},
        {"AppPath of an odd byte count", L"AppPath", REG_SZ, L"mine.exe", 17},
        {"AppParameter as REG_BINARY", L"AppParameter", REG_BINARY, L"/x", 6},
        {"Name as REG_DWORD", L"Name", REG_DWORD, &six, 4},
        {"FunctionCode as REG_SZ", L"FunctionCode", REG_SZ, L"6", 4},
        {"FunctionCode as REG_BINARY of eight bytes", L"FunctionCode", REG_BINARY, L"\x06\0\0", 8},
    };
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    Button* b2 = d->onBtnEvent(9, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"Mine", L"mine.exe", L"/x");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, userKey(L"Normal", 2).c_str(), 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, c.value, 0, c.type, static_cast<const BYTE*>(c.data), c.bytes), ERROR_SUCCESS);
        RegCloseKey(key);
        size_t mark = newLog().size();
        d->onFreshBtnFunctionsEvent();
        std::wstring log = newLog().substr(mark);
        FuncData normal = d->copyCurrentFuncData(b2, WT_NORMAL);
        EXPECT_EQ(normal.Name, L"Program");
        EXPECT_EQ(normal.AppPath, L"prog.exe");
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), L"<none>");
        EXPECT_EQ(count(log, L"Device::onFreshBtnFunctionsEvent Button2 the user's normal function refused, value " +
                                 std::wstring(c.value) + L" could not be read whole with its type"),
                  1u)
            << kh_test::utf8(log);
        EXPECT_EQ(count(log, L"refused"), 1u) << kh_test::utf8(log);
    }
    // The same record read whole is taken.
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"Mine", L"mine.exe", L"/x");
    d->onFreshBtnFunctionsEvent();
    EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).AppPath, L"mine.exe");
    EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), L"Mine");
    d->unInit();
}

// The refresh gives a button only what the configuration screen offers it:
// a function the device lists for that environment, that no layout
// excludes for the button, and nothing on a button the night-vision rule
// fixes. Whatever the function is.
TEST_F(DeviceTest, RefreshAppliesTheListsExclusionsAndTheNightVisionRule)
{
    addFunction(16, 0x10, L"Windows Key", L"win.exe");
    addFunction(18, 0x12, L"NVIS");
    addButton(3, 11, 19, 10, 5); // normal default: the control centre
    CQMXml& xml = CQMXml::getInstance();
    xml.m_normalFunctionIds += L",16,18";
    struct Case {
        const char* what;
        const wchar_t* model;
        bool nvis;
        DWORD buttonId;
        const wchar_t* env;
        DWORD code;
        const wchar_t* exclude1; // the button's ExcludeFunctionIds in the first layout
        const wchar_t* exclude2; // and in a second one, if any
        bool taken;
    } cases[] = {
        {"control centre on the logon screen", L"QM-T10", false, 2, L"Winlogon", 0x13, L"", nullptr, false},
        {"Fn on the logon screen", L"QM-T10", false, 2, L"Winlogon", 0x03, L"", nullptr, false},
        {"Fn in the Fn layer", L"QM-T10", false, 2, L"Fn", 0x03, L"", nullptr, false},
        {"control centre on the desktop", L"QM-T10", false, 2, L"Normal", 0x13, L"", nullptr, true},
        {"no such function", L"QM-T10", false, 2, L"Normal", 0x77, L"", nullptr, false},
        {"code 0", L"QM-T10", false, 2, L"Normal", 0x00, L"", nullptr, false},
        {"Fn excluded for the button", L"QM-T10", false, 2, L"Normal", 0x03, L"3", nullptr, false},
        {"Fn excluded in one of two layouts", L"QM-T10", false, 2, L"Normal", 0x03, L"", L"5,3", false},
        {"another function excluded", L"QM-T10", false, 2, L"Normal", 0x03, L"5,19", nullptr, true},
        {"night-vision rule: a fixed button", L"WSA2", true, 3, L"Normal", 0x05, L"", nullptr, false},
        {"night-vision rule: its logon screen too", L"WSA2", true, 3, L"Winlogon", 0x05, L"", nullptr, false},
        {"night-vision rule: another button", L"WSA2", true, 2, L"Normal", 0x05, L"", nullptr, true},
        {"night-vision family without the switch", L"WSA2", false, 3, L"Normal", 0x05, L"", nullptr, true},
        {"the switch on another family", L"QM-T10", true, 3, L"Normal", 0x05, L"", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        DetectFunctionInfo nvis;
        copyFixedText(nvis.name, L"NvisSwitch");
        nvis.support = c.nvis ? TRUE : FALSE;
        ASSERT_TRUE(QMReg().writeDetectFunctionInfo(nvis));
        setLayouts(c.buttonId, c.exclude1, c.exclude2);
        std::unique_ptr<Device> d = make(c.model);
        ASSERT_TRUE(d->init());
        DWORD wt = std::wstring(c.env) == L"Normal" ? WT_NORMAL : std::wstring(c.env) == L"Winlogon" ? WT_WINLOGON : WT_FN;
        Button* b = d->onBtnEvent(c.buttonId == 2 ? 9 : 11, 0);
        FuncData before = d->copyCurrentFuncData(b, wt);
        size_t mark = newLog().size();
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", c.env, c.buttonId, c.code, L"Mine", L"mine.exe", L"");
        d->onFreshBtnFunctionsEvent();
        std::wstring log = newLog().substr(mark);
        FuncData after = d->copyCurrentFuncData(b, wt);
        if (c.taken) {
            EXPECT_EQ(after.Name, L"Mine");
            EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", c.env, c.buttonId), L"Mine");
            EXPECT_EQ(count(log, L"refused"), 0u) << kh_test::utf8(log);
        } else {
            EXPECT_EQ(after.Name, before.Name);
            EXPECT_EQ(after.FunctionCode, before.FunctionCode);
            EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", c.env, c.buttonId), L"<none>");
            ASSERT_EQ(count(log, L"refused"), 1u) << kh_test::utf8(log);
            size_t at = log.find(L"refused");
            size_t begin = log.rfind(L'\n', at);
            std::wstring line = log.substr(begin == std::wstring::npos ? 0 : begin + 1, at - (begin == std::wstring::npos ? 0 : begin + 1));
            EXPECT_NE(line.find(L"Device::onFreshBtnFunctionsEvent Button" + std::to_wstring(c.buttonId) + L" "),
                      std::wstring::npos)
                << kh_test::utf8(log);
        }
        d->unInit();
    }
    QMReg().deleteDetectFunctionInfo();
}

// Fn chosen on the desktop gives the button's Fn layer Fn too; that layer
// does not list Fn, yet the pair is taken, at a refresh as at the start.
// Fn alone on the Fn layer is not.
TEST_F(DeviceTest, TheFnLayerTakesFnPairedWithTheDesktopsFn)
{
    struct Case {
        const char* what;
        bool desktopFn;
        bool taken;
    } cases[] = {{"paired", true, true}, {"alone", false, false}};
    for (const Case& c : cases) {
        for (bool atStart : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (atStart ? ", at the start" : ", at a refresh"));
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
            RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
            setLayouts(2, L"", nullptr);
            HKEY root = atStart ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            std::unique_ptr<Device> d;
            if (!atStart) {
                d = make();
                ASSERT_TRUE(d->init());
            }
            if (c.desktopFn)
                writeRecord(root, L"CurrentFunction", L"Normal", 2, 0x03, L"Fn");
            writeRecord(root, L"CurrentFunction", L"Fn", 2, 0x03, L"Fn");
            size_t mark = newLog().size();
            if (atStart) {
                d = make();
                ASSERT_TRUE(d->init());
            } else {
                d->onFreshBtnFunctionsEvent();
            }
            std::wstring log = newLog().substr(mark);
            Button* b = d->onBtnEvent(9, 0);
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).FunctionCode, c.desktopFn ? 0x03u : 0x06u);
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_FN).FunctionCode, c.taken ? 0x03u : 0x06u);
            EXPECT_EQ(count(log, L"refused"), c.taken ? 0u : 1u) << kh_test::utf8(log);
            if (!atStart) {
                EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Fn", 2), c.taken ? L"Fn" : L"<none>");
            }
            d->unInit();
        }
    }
}

// With "SettingBased" "User" the start and every logon read the user's hive
// directly: the same rules hold there, and a record that fails them counts
// as none, so the button gets its default.
// The start and a logon hold either hive to the refresh's rules: the
// machine's keys may hold what an earlier build took from any user.
TEST_F(DeviceTest, LoadingAppliesTheRefreshRulesToEitherHive)
{
    struct Hive {
        const char* what;
        const wchar_t* setting;
        HKEY root;
    } hives[] = {{"the user's, User mode", L"User", HKEY_CURRENT_USER},
                 {"the machine's, Device mode", L"Device", HKEY_LOCAL_MACHINE}};
    for (const Hive& h : hives) {
        SCOPED_TRACE(h.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, h.setting);
        writeRecord(h.root, L"CurrentFunction", L"Winlogon", 2, 0x13, L"Centre");
        writeRecord(h.root, L"CurrentFunction", L"Normal", 2, 0x07, L"Mine", L"mine.exe");
        DWORD binary = 7;
        ASSERT_EQ(RegSetKeyValueW(h.root, userKey(L"Normal", 2).c_str(), L"AppParameter", REG_DWORD, &binary, 4),
                  ERROR_SUCCESS);
        writeRecord(h.root, L"CurrentFunction", L"Fn", 2, 0x05, L"Mine Fn", L"osd.exe", L"Down");
        for (DWORD control : {0u, 1u}) {
            SCOPED_TRACE(control == 0 ? "at the start" : "at a logon");
            size_t mark = newLog().size();
            std::unique_ptr<Device> d = make();
            ASSERT_TRUE(d->init());
            if (control == 1)
                d->onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
            Button* b = d->onBtnEvent(9, 0);
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_WINLOGON).Name, L"Program");
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Program");
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_FN).Name, L"Mine Fn");
            std::wstring log = newLog().substr(mark);
            // Whose record it was: on the user's basis the user's.
            const std::wstring whose = h.root == HKEY_CURRENT_USER ? L"the user's " : L"the ";
            EXPECT_EQ(count(log, L"Device::loadBtnsCurrentConfigurationFromReg Button2 " + whose +
                                     L"winlogon function refused, FunctionCode:0x0013 is not offered"),
                      1u + control)
                << kh_test::utf8(log);
            EXPECT_EQ(count(log, L"Device::loadBtnsCurrentConfigurationFromReg Button2 " + whose +
                                     L"normal function refused, value AppParameter could not be read whole"),
                      1u + control)
                << kh_test::utf8(log);
            d->unInit();
        }
    }
}

// The console user's token: the process's own (Wine's one user is an
// administrator), or a standard user's.
bool& gStandardUser = kh_test::standardConsoleUser();

// A program a user picks runs for every user in Device mode: only an
// administrator's refresh gives it; a standard user's stays their own.
TEST_F(DeviceTest, ProgramsForEveryUserComeFromAnAdministrator)
{
    struct Case {
        const char* what;
        const wchar_t* setting;
        bool standard;
        DWORD code;
        const wchar_t* path;
        const wchar_t* param;
        bool inMemory, inMachine;
        const wchar_t* line;
    } cases[] = {
        {"Device mode, standard user, an interpreter with their script", L"Device", true, 0x06, L"cmd.exe",
         L"/c payload.bat", false, false, L"gives a program, which only an administrator gives every user"},
        {"Device mode, standard user, customize", L"Device", true, 0x02, L"mine.exe", L"", false, false,
         L"gives a program, which only an administrator gives every user"},
        {"Device mode, standard user, the volume's display program of theirs", L"Device", true, 0x05, L"mine.exe",
         L"Down", false, false, L"gives a program, which only an administrator gives every user"},
        {"Device mode, administrator", L"Device", false, 0x06, L"cmd.exe", L"/c payload.bat", true, true, nullptr},
        {"Device mode, standard user, the file's own program", L"Device", true, 0x06, L"prog.exe", L"", true, true,
         nullptr},
        {"Device mode, standard user, the file's display program, a word of the screen", L"Device", true, 0x05,
         L"osd.exe", L"Down", true, true, nullptr},
        {"Device mode, standard user, a function without a program", L"Device", true, 0x13, L"", L"", true, true,
         nullptr},
        {"User mode, standard user", L"User", true, 0x06, L"cmd.exe", L"/c payload.bat", true, false,
         L"the user's own: not an administrator, not copied to the machine's records"},
    };
    addFunction(2, 0x02, L"Customize");
    CQMXml::getInstance().m_normalFunctionIds += L",2";
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, c.setting);
        gStandardUser = c.standard;
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        Button* b = d->onBtnEvent(9, 0);
        size_t mark = newLog().size();
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, c.code, L"Mine", c.path, c.param);
        d->onFreshBtnFunctionsEvent();
        std::wstring log = newLog().substr(mark);
        EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, c.inMemory ? L"Mine" : L"Program");
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), c.inMachine ? L"Mine" : L"<none>");
        EXPECT_EQ(count(log, L"Device::onFreshBtnFunctionsEvent Button2"), 3u) << kh_test::utf8(log);
        if (c.line != nullptr) {
            EXPECT_EQ(count(log, c.line), 1u) << kh_test::utf8(log);
        }
        if (std::wstring(c.setting) == L"User") {
            // Another user logs on with no records of their own: not theirs.
            RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
            d->onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
            EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Program");
        }
        d->unInit();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
    gStandardUser = false;
    copyFixedText(gQMSettings.settingBased, L"Device");
}

// The configuration program lets no user change a button a layout marks
// non-programmable, nor the Security button while the setting forbids it;
// a refresh keeps them as they are and says so once.
TEST_F(DeviceTest, RefreshRefusesWhatTheConfigurationProgramForbids)
{
    addButton(3, 11, 10, 10, 10); // the Security button
    struct Case {
        const char* what;
        DWORD buttonId;
        DWORD layoutProgrammable; // in the second of two layouts
        DWORD securitySetting;
        bool taken;
    } cases[] = {
        {"programmable everywhere", 2, 1, 0xFFFFFFFF, true},
        {"non-programmable in one layout", 2, 0, 0xFFFFFFFF, false},
        {"Security button, setting 0", 3, 1, 0, false},
        {"Security button, setting 1 beats the layout", 3, 0, 1, true},
        {"Security button, no setting: the layout", 3, 0, 0xFFFFFFFF, false},
    };
    CQMXml& xml = CQMXml::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xml.m_styles.clear();
        const DWORD flags[] = {1, c.layoutProgrammable};
        for (DWORD flag : flags) {
            std::unique_ptr<Style> style(new Style());
            for (DWORD id = 1; id <= 3; ++id) {
                std::unique_ptr<ButtonStyle> layout(new ButtonStyle());
                layout->Id = id;
                layout->Programable = id == c.buttonId ? flag : 1;
                style->ButtonStyles.push_back(std::move(layout));
            }
            xml.m_styles.push_back(std::move(style));
        }
        gQMSettings.securityButtonProgramable = c.securitySetting;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        size_t mark = newLog().size();
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Winlogon", c.buttonId, 0x01, L"Unused");
        d->onFreshBtnFunctionsEvent();
        Button* b = d->onBtnEvent(c.buttonId == 2 ? 9 : 11, 0);
        FuncData wl = d->copyCurrentFuncData(b, WT_WINLOGON);
        std::wstring log = newLog().substr(mark);
        size_t refusals = 0;
        for (size_t at = log.find(L"is not programmable"); at != std::wstring::npos;
             at = log.find(L"is not programmable", at + 1))
            ++refusals;
        if (c.taken) {
            EXPECT_EQ(wl.FunctionCode, 0x01u);
            EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", c.buttonId), L"Unused");
            EXPECT_EQ(refusals, 0u) << kh_test::utf8(log);
        } else {
            EXPECT_NE(wl.FunctionCode, 0x01u);
            EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", c.buttonId), L"<none>");
            EXPECT_EQ(refusals, 1u) << kh_test::utf8(log);
        }
        d->unInit();
    }
    xml.m_styles.clear();
    gQMSettings.securityButtonProgramable = 0;
}

} // namespace

namespace {

std::wstring describe(const FuncData& f)
{
    return f.Name + L"|" + std::to_wstring(f.FunctionCode) + L"|" + f.AppPath + L"|" + f.AppParameter;
}

// The Security setting in force, put back at the end.
class SecuritySetting {
public:
    explicit SecuritySetting(DWORD value) : m_before(securityButtonProgramableNow())
    {
        setSecurityButtonProgramableNow(value);
    }
    ~SecuritySetting() { setSecurityButtonProgramableNow(m_before); }
    SecuritySetting(const SecuritySetting&) = delete;
    SecuritySetting& operator=(const SecuritySetting&) = delete;

private:
    DWORD m_before;
};

} // namespace

// When the Security setting changes while the service runs, every layer of
// the Security button is judged again as at a start, from the hive of the
// running basis: locked, it runs its defaults from the next press;
// unlocked, its stored records again.
TEST_F(DeviceTest, AChangedSecuritySettingJudgesEveryLayerAgainBothWays)
{
    addButton(3, 11, 10, 10, 1); // Security on the desktop and the logon screen, Unused on Fn
    const wchar_t* const envs[WT_COUNT] = {L"Normal", L"Winlogon", L"Fn"};
    const wchar_t* const stored[WT_COUNT] = {L"Unused", L"Volume", L"Program"};
    const wchar_t* const defaults[WT_COUNT] = {L"Security", L"Security", L"Unused"};
    struct Hive {
        const wchar_t* setting;
        HKEY root;
    } hives[] = {{L"Device", HKEY_LOCAL_MACHINE}, {L"User", HKEY_CURRENT_USER}};
    for (const Hive& h : hives) {
        SCOPED_TRACE(kh_test::utf8(h.setting));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, h.setting);
        writeRecord(h.root, L"CurrentFunction", L"Normal", 3, 0x01, L"Unused");
        writeRecord(h.root, L"CurrentFunction", L"Winlogon", 3, 0x05, L"Volume", L"osd.exe", L"Up");
        writeRecord(h.root, L"CurrentFunction", L"Fn", 3, 0x06, L"Program", L"prog.exe");
        SecuritySetting programmable(1);
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        Button* b3 = d->onBtnEvent(11, 0);
        ASSERT_NE(b3, nullptr);
        for (DWORD setting : {0u, 1u}) {
            SCOPED_TRACE(setting == 0 ? "locked" : "unlocked again");
            setSecurityButtonProgramableNow(setting);
            EXPECT_TRUE(d->judgeCurrentAssignmentsAgain());
            for (DWORD wt = 0; wt < WT_COUNT; ++wt)
                EXPECT_EQ(d->copyCurrentFuncData(b3, wt).Name, setting == 0 ? defaults[wt] : stored[wt])
                    << kh_test::utf8(envs[wt]);
            // The other buttons keep what they ran.
            EXPECT_EQ(d->copyCurrentFuncData(d->onBtnEvent(9, 0), WT_NORMAL).Name, L"Program");
        }
        d->unInit();
    }
}

// A refresh, like the start, takes a record equal to the button's default
// even on a locked Security button: the machine's older record is replaced
// by it and does not come back when the button is unlocked.
TEST_F(DeviceTest, ARefreshTakesTheDefaultOfALockedButton)
{
    addButton(3, 11, 10, 10, 1);
    writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 3, 0x01, L"Unused");
    SecuritySetting locked(0);
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    Button* b3 = d->onBtnEvent(11, 0);
    ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, userKey(L"Normal", 3)));
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 3, 0x0A, L"Security");
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Winlogon", 3, 0x01, L"Unused");
    size_t mark = newLog().size();
    d->onFreshBtnFunctionsEvent();
    std::wstring log = newLog().substr(mark);
    EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 3), L"Security") << kh_test::utf8(log);
    EXPECT_EQ(count(log, L"Device::onFreshBtnFunctionsEvent Button3 is not programmable, the user's normal"), 0u);
    // Anything else stays refused.
    EXPECT_EQ(count(log, L"Device::onFreshBtnFunctionsEvent Button3 is not programmable, the user's winlogon"), 1u);
    EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Winlogon", 3), L"<none>");
    setSecurityButtonProgramableNow(1);
    ASSERT_TRUE(d->judgeCurrentAssignmentsAgain());
    EXPECT_EQ(d->copyCurrentFuncData(b3, WT_NORMAL).Name, L"Security");
    d->unInit();
}

// Anyone can set the refresh event at any time: a record the user stored
// before the machine's was last written (by another administrator's copy)
// is never put back for every user. On the user's basis it still runs for
// that user, as at a start. A record stored after is taken.
TEST_F(DeviceTest, ARefreshNeverPutsBackARecordOlderThanTheMachines)
{
    struct Case {
        const wchar_t* setting;
        const wchar_t* runs; // button 2's desktop record after the refresh
    } cases[] = {{L"Device", L"Administrator B's"}, {L"User", L"A's older"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.setting));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, c.setting);
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"A's older", L"prog.exe");
        ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, userKey(L"Normal", 2)));
        writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x05, L"Administrator B's", L"osd.exe",
                    L"Down");
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        Button* b2 = d->onBtnEvent(9, 0);
        for (int event = 0; event < 2; ++event) {
            size_t mark = newLog().size();
            d->onFreshBtnFunctionsEvent();
            std::wstring log = newLog().substr(mark);
            EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), L"Administrator B's")
                << kh_test::utf8(log);
            EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, c.runs);
        }
        // A's choice made now, stored anew as the configuration program does.
        ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, userKey(L"Normal", 2)));
        RegDeleteTreeW(HKEY_CURRENT_USER, userKey(L"Normal", 2).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, userKey(L"Normal", 2).c_str());
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x06, L"A's newer", L"prog.exe");
        d->onFreshBtnFunctionsEvent();
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), L"A's newer");
        EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, L"A's newer");
        d->unInit();
    }
}

// The service cut off while it copied a record into the machine's key (a
// crash, a kill) leaves that key with values missing and written after the
// user's whole record: it holds no record, so it never makes the user's look
// older. The user's record runs, on either basis, and its copy makes the
// machine's key whole again.
TEST_F(DeviceTest, AMachineRecordCutOffPartWayNeverOutranksTheUsersWholeOne)
{
    const FuncData users = *kh_buttons_test::makeFuncData(19, 0x13, L"Control Centre");
    struct Case {
        const wchar_t* setting;
        std::vector<std::wstring> values; // what the cut left in the machine's key
    } cases[] = {
        {L"Device", {}},
        {L"Device", {L"Name"}},
        {L"Device", {L"Name", L"FunctionCode"}},
        {L"Device", {L"Name", L"FunctionCode", L"AppPath"}},
        {L"User", {L"Name"}},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.setting) + " with " + std::to_string(c.values.size()) + " values");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        copyFixedText(gQMSettings.settingBased, c.setting);
        writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, users.FunctionCode, users.Name);
        ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, userKey(L"Normal", 2)));
        FuncData other = users;
        other.Name = L"Volume";
        ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, userKey(L"Normal", 2), other, c.values));
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        Button* b2 = d->onBtnEvent(9, 0);
        EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, users.Name) << kh_test::utf8(newLog());
        FuncData machine;
        EXPECT_EQ(QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 2, machine), RecordRead::Whole);
        EXPECT_TRUE(AssignmentRules::sameRecord(machine, users)) << kh_test::utf8(machine.Name);
        // And so it stays: the machine's record is now the user's.
        d->onFreshBtnFunctionsEvent();
        EXPECT_EQ(d->copyCurrentFuncData(b2, WT_NORMAL).Name, users.Name);
        d->unInit();
    }
    QMReg::setQueryUserTokenForTest(nullptr);
}

// Another program rewrites the user's record value by value while refreshes
// run: the machine's record and what a press runs are always one whole
// record the user stored, never parts of two.
TEST_F(DeviceTest, RefreshesBesideARacingWriterNeverStoreARecordOfTwo)
{
    const std::wstring key = userKey(L"Normal", 2);
    struct Rec {
        DWORD code;
        std::wstring name, path, param;
    } recs[2] = {{0x06, L"Calculator", L"prog.exe", L"/c"}, {0x05, L"Volume", L"osd.exe", L"Down"}};
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, recs[0].code, recs[0].name, recs[0].path,
                recs[0].param);
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    Button* b2 = d->onBtnEvent(9, 0);
    std::atomic<bool> stop(false);
    std::atomic<long> rounds(0);
    std::thread writer([&] {
        ULONGLONG phase = GetTickCount64();
        for (long i = 1; !stop.load(); ++i) {
            const Rec& r = recs[i % 2];
            // As the configuration program stores one: into a new key.
            RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
            kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, key, r.code, r.name, r.path, r.param);
            rounds.store(i);
            if (GetTickCount64() - phase > 250) { // now and then a pause a refresh can take it in
                Sleep(400);
                phase = GetTickCount64();
            }
        }
    });
    long roundsAtStart = rounds.load(), refreshes = 0;
    kh_test::Race race({{"the writer's rounds beside the refreshes", [&] { return rounds.load() - roundsAtStart; }, 21},
                        {"refreshes after new rounds", [&] { return refreshes; }, 8}});
    ::testing::AssertionResult raced = race.run([&] {
        // Each refresh after new writes, while the writer is at it.
        long from = rounds.load();
        if (!race.waitFor([&] { return rounds.load() > from + 2; }))
            return race.stop("waited for the writer's next rounds");
        d->onFreshBtnFunctionsEvent();
        ++refreshes;
        FuncData machine;
        machine.Name = L"<none>";
        if (QMReg().readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 2, machine) != RecordRead::Whole)
            machine.Name = L"<none>";
        FuncData runs = d->copyCurrentFuncData(b2, WT_NORMAL);
        bool whole = false;
        for (const Rec& r : recs)
            whole = whole || (describe(runs) == describe(machine) && runs.Name == r.name &&
                              runs.FunctionCode == r.code && runs.AppPath == r.path && runs.AppParameter == r.param);
        // Or nothing taken yet: the default, and no machine's record.
        whole = whole || (runs.Name == L"Program" && machine.Name == L"<none>");
        EXPECT_TRUE(whole) << kh_test::utf8(describe(runs)) << " with the machine's " << kh_test::utf8(describe(machine));
        return true;
    });
    stop.store(true);
    writer.join();
    EXPECT_TRUE(raced);
    // Whether a racing refresh found a quiet moment depends on the machine's
    // load; what must hold is that the refreshes follow the writer: each
    // record, stored last, is what the next refresh takes, and the race left
    // nothing behind that keeps it out.
    for (const Rec& r : recs) {
        ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, key));
        RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, key, r.code, r.name, r.path, r.param);
        d->onFreshBtnFunctionsEvent();
        FuncData runs = d->copyCurrentFuncData(b2, WT_NORMAL);
        EXPECT_TRUE(runs.Name == r.name && runs.FunctionCode == r.code && runs.AppPath == r.path &&
                    runs.AppParameter == r.param)
            << kh_test::utf8(describe(runs)) << " after the race, where " << kh_test::utf8(r.name)
            << " was stored last";
    }
    d->unInit();
}

// A choice stored while no service listened (the refresh event set while the
// service was stopped or starting) runs after the start in Device mode, by
// the refresh's rules: a newer record the rules take goes to the machine's
// records too; an older one, one not read whole, or a standard user's
// program leaves the machine's record running.
TEST_F(DeviceTest, AStartInDeviceModeTakesTheConsoleUsersNewerRecords)
{
    struct Case {
        const char* what;
        bool newer;
        bool standard;
        DWORD code;
        const wchar_t* path;
        bool spoiled; // its FunctionCode stored as REG_BINARY
        const wchar_t* runs;
    } cases[] = {
        {"newer", true, false, 0x13, L"", false, L"Mine"},
        {"newer, an administrator's program", true, false, 0x06, L"mine.exe", false, L"Mine"},
        {"older", false, false, 0x13, L"", false, L"Machine"},
        {"newer, not read whole", true, false, 0x13, L"", true, L"Machine"},
        {"newer, a standard user's program", true, true, 0x06, L"mine.exe", false, L"Machine"},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        kh_test::standardConsoleUser() = c.standard;
        auto storeUsers = [&] {
            writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, c.code, L"Mine", c.path);
            if (c.spoiled) {
                ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, userKey(L"Normal", 2).c_str(), L"FunctionCode",
                                          REG_BINARY, "\x13\0\0\0", 4),
                          ERROR_SUCCESS);
            }
        };
        if (!c.newer) {
            storeUsers();
            ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, userKey(L"Normal", 2)));
        }
        writeRecord(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2, 0x05, L"Machine", L"osd.exe", L"Down");
        if (c.newer) {
            ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, userKey(L"Normal", 2)));
            storeUsers();
        }
        std::unique_ptr<Device> d = make();
        ASSERT_TRUE(d->init());
        EXPECT_EQ(d->copyCurrentFuncData(d->onBtnEvent(9, 0), WT_NORMAL).Name, c.runs) << kh_test::utf8(newLog());
        EXPECT_EQ(readName(HKEY_LOCAL_MACHINE, L"CurrentFunction", L"Normal", 2), c.runs);
        d->unInit();
    }
    kh_test::standardConsoleUser() = false;
    QMReg::setQueryUserTokenForTest(nullptr);
}

namespace {

// The test's press, and whether it went through while the refresh was held
// in its reads.
HANDLE gRefreshReading = nullptr;
HANDLE gPressDispatched = nullptr;
std::atomic<bool> gPressedWhileReading(false);

void holdRefreshUntilPressed()
{
    SetEvent(gRefreshReading);
    // Held until the press has gone through: a press that waits for the
    // refresh never comes, and the refresh gives up at the deadline.
    gPressedWhileReading = WaitForSingleObject(gPressDispatched, 10000) == WAIT_OBJECT_0;
}

} // namespace

// A refresh reads and judges the records without the lock a press takes:
// a press is dispatched while the refresh is held in the middle of its reads.
TEST_F(DeviceTest, APressIsDispatchedWhileARefreshReads)
{
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x13, L"Mine");
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    ASSERT_EQ(d->copyCurrentFuncData(d->onBtnEvent(9, 1), WT_NORMAL).Name, L"Mine");
    ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, userKey(L"Normal", 2)));
    writeRecord(HKEY_CURRENT_USER, L"CurrentFunction", L"Normal", 2, 0x05, L"Volume", L"osd.exe", L"Down");
    KernelHandle reading(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    KernelHandle dispatched(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gRefreshReading = reading.get();
    gPressDispatched = dispatched.get();
    gPressedWhileReading = false;
    Device::setRefreshReadHookForTest(holdRefreshUntilPressed);
    std::thread refresh([&] { d->onFreshBtnFunctionsEvent(); });
    bool held = WaitForSingleObject(reading.get(), 10000) == WAIT_OBJECT_0;
    // The press road: the button of the status bit, then its record.
    Button* b = d->onBtnEvent(9, 1);
    FuncData pressed = d->copyCurrentFuncData(b, WT_NORMAL);
    SetEvent(dispatched.get());
    refresh.join();
    Device::setRefreshReadHookForTest(nullptr);
    ASSERT_TRUE(held) << "waited 10 s for the refresh to begin its reads";
    EXPECT_TRUE(gPressedWhileReading.load()) << "the press was dispatched only after the refresh gave up waiting "
                                                "for it: it waited for the refresh's reads";
    // The press ran what was in force; the refresh then put the new record in force.
    EXPECT_EQ(pressed.Name, L"Mine");
    EXPECT_EQ(d->copyCurrentFuncData(b, WT_NORMAL).Name, L"Volume");
    d->unInit();
}

namespace {

// Presses dispatched so far, whether they go on, and the refresh passes in
// whose reads none was.
std::atomic<long> gPresses(0);
std::atomic<bool> gPressing(false);
std::atomic<long> gPassesThatHeldPresses(0);

// Each pass waits in its reads for the next press while presses go on (or
// gives up at the deadline).
void waitForAPressWhileReading()
{
    long from = gPresses.load();
    if (!kh_test::waitFor([&] { return gPresses.load() > from || !gPressing.load(); }, 10000))
        gPassesThatHeldPresses.fetch_add(1);
}

} // namespace

// A program rewrites a user's records without pause while refreshes run one
// after another and presses go on beside them: every press is dispatched,
// each with a whole record of the writer's (or the default), none lost, and
// presses go through while each refresh reads.
TEST_F(DeviceTest, PressesGoThroughBesideRefreshesAndAWriter)
{
    struct Rec {
        DWORD code;
        std::wstring name, path, param;
    } recs[2] = {{0x13, L"Centre", L"", L""}, {0x05, L"Volume", L"osd.exe", L"Down"}};
    std::unique_ptr<Device> d = make();
    ASSERT_TRUE(d->init());
    Button* b2 = d->onBtnEvent(9, 0);
    std::atomic<bool> stop(false);
    std::atomic<long> writes(0), refreshes(0);
    std::thread writer([&] {
        for (long i = 0; !stop.load(); ++i) {
            const Rec& r = recs[i % 2];
            // As the configuration program stores one: into a new key. A
            // record rewritten in place, value by value, reads whole between
            // two of its values to any reader that does not wait.
            for (const wchar_t* env : {L"Normal", L"Winlogon", L"Fn"}) {
                RegDeleteKeyW(HKEY_CURRENT_USER, userKey(env, 2).c_str());
                kh_buttons_test::writeFuncRecord(HKEY_CURRENT_USER, userKey(env, 2), r.code, r.name, r.path,
                                                 r.param);
            }
            writes.store(i + 1);
        }
    });
    gPresses = 0;
    gPassesThatHeldPresses = 0;
    gPressing = true;
    Device::setRefreshReadHookForTest(waitForAPressWhileReading);
    std::thread refresher([&] {
        while (!stop.load()) {
            d->onFreshBtnFunctionsEvent();
            refreshes.fetch_add(1);
        }
    });
    // Presses until two whole refreshes have run beside them and the writer.
    long presses = 0, dispatched = 0;
    std::vector<std::wstring> broken;
    kh_test::Race race({{"refreshes beside the presses", [&] { return refreshes.load(); }, 2},
                        {"the writer's rounds", [&] { return writes.load(); }, 11}});
    ::testing::AssertionResult raced = race.run([&] {
        ++presses;
        Button* b = d->onBtnEvent(9, presses % 2);
        if (b != b2)
            return true;
        ++dispatched;
        FuncData f = d->copyCurrentFuncData(b, WT_NORMAL);
        bool whole = f.Name == L"Program" && f.AppPath == L"prog.exe";
        for (const Rec& r : recs)
            whole = whole || (f.Name == r.name && f.FunctionCode == r.code && f.AppPath == r.path &&
                              f.AppParameter == r.param);
        if (!whole)
            broken.push_back(describe(f));
        gPresses.fetch_add(1);
        Sleep(2);
        return true;
    });
    gPressing = false;
    stop.store(true);
    writer.join();
    refresher.join();
    Device::setRefreshReadHookForTest(nullptr);
    EXPECT_EQ(gPassesThatHeldPresses.load(), 0)
        << "refreshes during whose reads no press went through in 10 s: presses waited for them";
    EXPECT_TRUE(raced);
    EXPECT_EQ(dispatched, presses) << "presses without their button";
    EXPECT_TRUE(broken.empty()) << kh_test::utf8(broken.front());
    d->unInit();
}
