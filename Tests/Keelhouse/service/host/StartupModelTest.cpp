// The start-up steps that fill the registry and the device model, run in
// this process against a private simulated device and product key.
#include "CQMXml.h"
#include "DetectFunction.h"
#include "GloabInit.h"
#include "HvnSimState.h"
#include "OwnProgramPath.h"
#include "ModelTestSupport.h"
#include "QMReg.h"
#include "RegistryClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sddl.h>

using namespace kh_model_test;

namespace {

class StartupModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring name = L"khstartup_" + std::to_wstring(GetCurrentProcessId());
        SetEnvironmentVariableW(L"HVNSIM_NAME", name.c_str());
        ASSERT_TRUE(state.open(name));
    }
    void setModel(const char* model)
    {
        state.lock();
        memset(state.shared()->model, 0, hvnsim::TEXT_MAX);
        strcpy(state.shared()->model, model);
        state.unlock();
    }
    TestProductKey product{L"startup"};
    hvnsim::State state;
};

} // namespace

TEST_F(StartupModelTest, SimulatedDeviceGetsItsIdentityModelAndSettings)
{
    setModel("QM-T10");
    ASSERT_TRUE(initDeviceInfo());
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, product.key() + L"\\DeviceInfo", L"ModelName"), L"QM-T10");
    EXPECT_NE(rawText(HKEY_LOCAL_MACHINE, product.key() + L"\\DeviceInfo", L"EcVersion"), L"<missing>");

    ASSERT_TRUE(initQMXml());
    CQMXml& model = CQMXml::getInstance();
    EXPECT_EQ(model.m_deviceButtons.size(), 6u);
    // Nothing detected yet: the scanner default moves to its replacement.
    adjustQMXml();
    EXPECT_EQ(model.m_deviceButtons[4]->DefaultConfigurations[WT_NORMAL].FunctionId, 14u);
    EXPECT_EQ(parseFunctionIds(model.m_normalFunctionIds).size(), 22u);

    ASSERT_TRUE(initQMSettings());
    std::wstring settings = product.key() + L"\\Settings";
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, settings, L"SettingBased"), L"Device");
    EXPECT_TRUE(rawValueExists(HKEY_LOCAL_MACHINE, settings, L"themeMode"));
    EXPECT_FALSE(rawValueExists(HKEY_LOCAL_MACHINE, settings, L"SecurityButtonProgramable"));
    EXPECT_EQ(std::wstring(gQMSettings.settingBased), L"Device");
}

// Reads the start can do without leave their field empty, but never
// silently: each failed device-library call leaves its line.
TEST_F(StartupModelTest, FailedIdentityReadsAreLoggedAndTheStartGoesOn)
{
    struct Case {
        hvnsim::Op op;
        const wchar_t* line;
    };
    const Case cases[] = {
        {hvnsim::OP_NVRAM, L"initDeviceInfo HvnApi_Read_NVRAM fail"},
        {hvnsim::OP_BIOS, L"initDeviceInfo HvnApi_BiosVersion fail"},
        {hvnsim::OP_ECVERSION, L"initDeviceInfo HvnApi_ECVersion fail"},
    };
    setModel("QM-T10");
    for (const Case& c : cases) {
        SCOPED_TRACE(hvnsim::opName(c.op));
        state.lock();
        state.shared()->failMask = 1u << c.op;
        state.unlock();
        LogMark mark;
        EXPECT_TRUE(initDeviceInfo());
        EXPECT_TRUE(mark.has(c.line));
        EXPECT_EQ(std::wstring(gDeviceInfo->modelName), L"QM-T10");
    }
    state.lock();
    state.shared()->failMask = 0;
    state.unlock();
    LogMark clean;
    EXPECT_TRUE(initDeviceInfo());
    EXPECT_FALSE(clean.hasPrefix(L"initDeviceInfo HvnApi_"));
}

TEST_F(StartupModelTest, AnUnconfiguredModelStopsTheStart)
{
    setModel("ZZ-9");
    ASSERT_TRUE(initDeviceInfo());
    LogMark mark;
    EXPECT_FALSE(initQMXml());
    EXPECT_TRUE(mark.has(L"initQMXml CQMXml load fail."));
    EXPECT_TRUE(CQMXml::getInstance().m_deviceButtons.empty());
}

// What the probes find is written under "DetectFunction"; results of an
// earlier start do not survive, and the network switch needs both the
// firmware's hardware bit and the EC's function bit.
TEST_F(StartupModelTest, DetectionRecordsWhatTheHardwareHas)
{
    struct Case {
        const char* what;
        BYTE nvramFlags, ecNetwork, ecNvis;
        DWORD networkSwitch, nvisSwitch;
    };
    const Case cases[] = {
        {"no network-switch hardware", 0x00, 0x20, 0x01, 0, 1},
        {"hardware but no EC function", 0x40, 0x00, 0x00, 0, 0},
        {"hardware and EC function", 0x40, 0x20, 0x00, 1, 0},
    };
    setModel("QM-T10");
    ASSERT_TRUE(initDeviceInfo());
    ASSERT_TRUE(initQMXml());
    const std::wstring detect = product.key() + L"\\DetectFunction";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD stale = 1;
        ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, detect + L"\\Stale", L"Support", REG_DWORD, &stale, sizeof stale));
        state.lock();
        state.shared()->nvram[0xE1] = c.nvramFlags;
        state.shared()->ecRam[0x36] = c.ecNetwork;
        state.shared()->ecRam[0x60] = c.ecNvis;
        state.unlock();
        DetectFunction::detectFunctions(CQMXml::getInstance());
        EXPECT_FALSE(rawKeyExists(HKEY_LOCAL_MACHINE, detect + L"\\Stale"));
        for (auto& expected : {std::make_pair(L"NetworkSwitch", c.networkSwitch),
                               std::make_pair(L"NvisSwitch", c.nvisSwitch)}) {
            DWORD support = 99, bytes = sizeof support;
            EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (detect + L"\\" + expected.first).c_str(), L"Support",
                                   RRF_RT_REG_DWORD, nullptr, &support, &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(support, expected.second) ;
        }
    }
    EXPECT_TRUE(DetectFunction::isFunctionCodeInDeviceFunctionIds(CQMXml::getInstance(), 0x16));
    EXPECT_FALSE(DetectFunction::isFunctionCodeInDeviceFunctionIds(CQMXml::getInstance(), 0x1B));
}

namespace {

// The test's product key readable only, for as long as it lives; then
// writable again, so that it can be removed.
class ReadOnlyKey {
public:
    explicit ReadOnlyKey(const std::wstring& key) : m_key(key) { ok = set(L"D:P(A;OICI;KR;;;WD)"); }
    ~ReadOnlyKey() { set(L"D:P(A;OICI;KA;;;WD)"); }
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
    bool ok = false;

private:
    bool set(const wchar_t* sddl)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
            return false;
        HKEY h = nullptr;
        LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, 0, WRITE_DAC | KEY_WOW64_64KEY,
                                  nullptr, &h, nullptr);
        if (rc == ERROR_SUCCESS) {
            rc = RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd);
            RegCloseKey(h);
        }
        LocalFree(sd);
        return rc == ERROR_SUCCESS;
    }
    std::wstring m_key;
};

// The error log of the starts a test runs, in a scratch APPDATA.
class StartErrors {
public:
    StartErrors() : m_appData(L"startuperr")
    {
        SetEnvironmentVariableW(L"APPDATA", m_appData.path().c_str());
        HVErrorLog::resetFolderFlagForTest();
        ok = gErrorLog.init(LOG_FOLDER_APPDATA, L"Keelhouse.err", nullptr, LOG_CAP_ERROR);
    }
    bool ok = false;

    // Runs a start that must fail at STEP and writes one error line; returns
    // what it wrote there. The log stays open: this start's lines are those
    // after it began.
    std::wstring failedStart(DWORD step) const
    {
        const std::wstring file = m_appData.path() + L"\\WorkhavenErrors\\Keelhouse.err";
        const size_t before = kh_test::readUtf16File(file).size();
        LogMark mark;
        EXPECT_FALSE(GloabInit());
        std::string steps;
        for (const std::wstring& line : mark.lines())
            steps += kh_test::utf8(line) + "\n";
        EXPECT_EQ(GloabInitFailureCode(), step) << steps;
        GloabUnInit();
        const std::wstring errors = kh_test::readUtf16File(file).substr(before);
        size_t lines = 0;
        for (size_t at = errors.find(L"Keelhouse start failed."); at != std::wstring::npos;
             at = errors.find(L"Keelhouse start failed.", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << kh_test::utf8(errors);
        return errors;
    }

private:
    kh_test::ScratchDir m_appData;
};

} // namespace

// A registry key under the product key that cannot be written stops the
// start at the step that writes it, and the error log names that step and
// the key with the system's answer, in one line: the device identity's key,
// the settings' key, or (the product key itself read-only, the identity and
// settings kept from an earlier start) the first key of the buttons'
// defaults.
TEST_F(StartupModelTest, AnUnwritableProductKeyIsNamedInTheErrorLog)
{
    StartErrors errorLog;
    ASSERT_TRUE(errorLog.ok);
    const std::wstring hklm = L"the registry key HKLM\\" + product.key();
    setModel("QM-T10");
    struct Case {
        const wchar_t* locked; // under the product key; empty: the key itself
        DWORD step;
        std::wstring line;
    } cases[] = {
        {L"\\DeviceInfo", START_FAILED_DEVICE_IDENTITY,
         L"Keelhouse start failed. Because the device identity could not be recorded: " + hklm +
             L"\\DeviceInfo cannot be written ("},
        {L"\\Settings", START_FAILED_SETTINGS,
         L"Keelhouse start failed. Because the settings could not be recorded: " + hklm + L"\\Settings cannot be "
                                                                                           L"written ("},
        {L"", START_FAILED_DEVICE,
         L"Keelhouse start failed. Because the buttons' default assignments could not be recorded: " + hklm +
             L"\\DefaultFunction\\Normal\\Button1 cannot be written ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.locked));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.key().c_str());
        ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, product.key() + L"\\DeviceInfo", L"ModelName", L"QM-T10"));
        ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, product.key() + L"\\Settings", L"SettingBased", L"Device"));
        ReadOnlyKey locked(product.key() + c.locked);
        ASSERT_TRUE(locked.ok);
        const std::wstring errors = errorLog.failedStart(c.step);
        EXPECT_NE(errors.find(c.line), std::wstring::npos) << kh_test::utf8(errors);
        EXPECT_NE(errors.find(L"error 5)."), std::wstring::npos) << kh_test::utf8(errors);
    }
}

namespace {

// Quillmark.xml with the LAYER default of the first button BUTTON giving
// ID as its FunctionId (null: no FunctionId at all); empty when the file has
// no such default.
std::string withDefault(std::string xml, int button, const std::string& layer, const char* id)
{
    size_t at = xml.find("<Button Id=\"" + std::to_string(button) + "\"");
    const std::string attribute = "<" + layer + "DefaultConfiguration FunctionId=\"";
    at = at == std::string::npos ? at : xml.find(attribute, at);
    if (at == std::string::npos)
        return std::string();
    if (id == nullptr) {
        const size_t from = at + attribute.size() - std::string(" FunctionId=\"").size();
        return xml.erase(from, xml.find('"', at + attribute.size()) + 1 - from);
    }
    at += attribute.size();
    return xml.replace(at, xml.find('"', at) - at, id);
}

// Quillmark.xml with ID put first in the first device's LIST, and FUNCTION
// (an element) added to its functions when given.
std::string withListed(std::string xml, const std::string& list, const std::string& id,
                       const std::string& function = std::string())
{
    const size_t at = xml.find("<" + list + ">");
    if (at == std::string::npos)
        return std::string();
    xml.insert(at + list.size() + 2, id + ",");
    const size_t functions = xml.find("<Function Id=");
    if (!function.empty() && functions != std::string::npos)
        xml.insert(functions, function);
    return xml;
}

// Refuses to remove Button2's Normal default record, as a key whose access
// the service lacks would.
LONG refuseButton2Removal(HKEY root, const wchar_t* subKey)
{
    const std::wstring key = subKey;
    const std::wstring refused = L"\\DefaultFunction\\Normal\\Button2";
    if (key.size() >= refused.size() && key.compare(key.size() - refused.size(), refused.size(), refused) == 0)
        return ERROR_ACCESS_DENIED;
    return RegDeleteKeyExW(root, subKey, KEY_WOW64_64KEY, 0);
}

// Fails the write of Button4's Fn default (the only "90 Degrees" among the
// sample device's) at its parameter, as a full disk would.
LONG failNinetyDegrees(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    if (wcscmp(name, L"AppParameter") == 0 && type == REG_SZ &&
        wcscmp(reinterpret_cast<const wchar_t*>(data), L"90 Degrees") == 0)
        return ERROR_DISK_FULL;
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

} // namespace

// A start that fails names what it found in its one error line: for a
// default that names a function the file does not list, the button, the
// layer and the id as the file writes it; for a default record that could
// not be written, its key, the step that failed (its removal, the key, a
// value) and the system's answer; for a function list naming an id without
// a function, the list and the id; for a program whose path is longer than
// the service can take, the path's length and the limit.
TEST_F(StartupModelTest, AFailedStartNamesWhatItFound)
{
    StartErrors errorLog;
    ASSERT_TRUE(errorLog.ok);
    kh_test::ScratchDir changed(L"startupxml");
    std::wstring sample = kh_test::binDir() + L"\\Quillmark.xml";
    if (!kh_test::fileExists(sample))
        sample = kh_test::sourceDir() + L"\\Data\\Quillmark.xml";
    const std::string good = kh_test::readFileBytes(sample);
    CQMXml& model = CQMXml::getInstance();
    const std::wstring installPath = model.m_installPath;
    const std::wstring buttons = L"Keelhouse start failed. Because the device's buttons could not be set up: ";
    const std::wstring recorded = L"Keelhouse start failed. Because the buttons' default assignments could not be "
                                  L"recorded: ";
    const std::wstring defaults = L"HKLM\\" + product.key() + L"\\DefaultFunction\\";
    const std::wstring functions = L"Keelhouse start failed. Because the button functions could not be set up: ";
    const std::wstring deepProgram = L"C:\\" + std::wstring(283, L'k') + L"\\Keelhouse.exe";
    setModel("QM-T10");
    struct Case {
        const char* what;
        std::string xml;           // empty: the sample
        // A key under the product key, read-only with its Normal and Winlogon
        // sub keys made before (Wine refuses only keys made two levels
        // below a read-only key): the Fn records cannot be made.
        const wchar_t* readOnly;
        QMReg::SetValueFn setValue;
        QMReg::DeleteKeyFn deleteKey;
        // A key under the product key holding a record of another file, so
        // that the start rewrites it.
        const wchar_t* stored;
        const wchar_t* program;    // what the system gives as the program's path
        DWORD step;
        std::wstring line;         // up to the system's words
        const wchar_t* error;      // the system's error ending the line
    } cases[] = {
        {"a Normal default the file does not list", withDefault(good, 2, "Normal", "987"), nullptr, nullptr,
         nullptr, nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Normal default assignment of Button2 names function id 987, which Quillmark.xml does not "
                   L"list.",
         nullptr},
        {"a Winlogon default the file does not list", withDefault(good, 4, "Winlogon", "988"), nullptr, nullptr,
         nullptr, nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Winlogon default assignment of Button4 names function id 988, which Quillmark.xml does "
                   L"not list.",
         nullptr},
        {"an Fn default the file does not list", withDefault(good, 6, "Fn", "989"), nullptr, nullptr, nullptr,
         nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Fn default assignment of Button6 names function id 989, which Quillmark.xml does not "
                   L"list.",
         nullptr},
        // Texts that read as function id 0, 4294967295 or 2147483647 are
        // named as the file writes them.
        {"a default's function id that is a word", withDefault(good, 4, "Normal", "abc"), nullptr, nullptr,
         nullptr, nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Normal default assignment of Button4 names function id \"abc\", which is no function id.",
         nullptr},
        {"a default's function id that is empty", withDefault(good, 4, "Normal", ""), nullptr, nullptr, nullptr,
         nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Normal default assignment of Button4 names function id \"\", which is no function id.",
         nullptr},
        {"a default's function id left out", withDefault(good, 4, "Normal", nullptr), nullptr, nullptr, nullptr,
         nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Normal default assignment of Button4 names function id \"\", which is no function id.",
         nullptr},
        {"a default's function id in hexadecimal", withDefault(good, 4, "Winlogon", "0x5"), nullptr, nullptr,
         nullptr, nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Winlogon default assignment of Button4 names function id \"0x5\", which is no function "
                   L"id.",
         nullptr},
        {"a negative default's function id", withDefault(good, 4, "Fn", "-1"), nullptr, nullptr, nullptr, nullptr,
         nullptr, START_FAILED_DEVICE,
         buttons + L"the Fn default assignment of Button4 names function id \"-1\", which is no function id.",
         nullptr},
        {"a default's function id beyond 32 bits", withDefault(good, 4, "Fn", "4294967301"), nullptr, nullptr,
         nullptr, nullptr, nullptr, START_FAILED_DEVICE,
         buttons + L"the Fn default assignment of Button4 names function id \"4294967301\", which is no function "
                   L"id.",
         nullptr},
        {"a default's key that cannot be made", std::string(), L"\\DefaultFunction", nullptr, nullptr, nullptr,
         nullptr, START_FAILED_DEVICE, recorded + L"the registry key " + defaults + L"Fn\\Button1 cannot be written (",
         L"error 5)."},
        {"a default's value that cannot be written", std::string(), nullptr, failNinetyDegrees, nullptr, nullptr,
         nullptr, START_FAILED_DEVICE,
         recorded + L"the value AppParameter under " + defaults + L"Fn\\Button4 could not be written (",
         L"error 112)."},
        {"a default record's key that cannot be removed", std::string(), nullptr, nullptr, refuseButton2Removal,
         L"\\DefaultFunction\\Normal\\Button2", nullptr, START_FAILED_DEVICE,
         recorded + L"the default record " + defaults + L"Normal\\Button2 could not be removed (", L"error 5)."},
        {"an id the Normal list names without a function", withListed(good, "NormalFunctionIds", "99"), nullptr,
         nullptr, nullptr, nullptr, nullptr, START_FAILED_FUNCTIONS,
         functions + L"the NormalFunctionIds list names function id 99, which Quillmark.xml does not list.",
         nullptr},
        {"an id the Winlogon list names without a function", withListed(good, "WinLogonFunctionIds", "99"),
         nullptr, nullptr, nullptr, nullptr, nullptr, START_FAILED_FUNCTIONS,
         functions + L"the WinLogonFunctionIds list names function id 99, which Quillmark.xml does not list.",
         nullptr},
        {"a word in the Fn list", withListed(good, "FnFunctionIds", "abc"), nullptr, nullptr, nullptr, nullptr,
         nullptr, START_FAILED_FUNCTIONS,
         functions + L"the FnFunctionIds list names function id \"abc\", which is no function id.", nullptr},
        {"a listed function whose code the service lacks",
         withListed(good, "NormalFunctionIds", "27", "<Function Id=\"27\" Name=\"Beyond\" FunctionCode=\"1b\"/>"),
         nullptr, nullptr, nullptr, nullptr, nullptr, START_FAILED_FUNCTIONS,
         functions + L"the NormalFunctionIds list names function id 27, whose function code 0x1B the service has "
                     L"no function for.",
         nullptr},
        {"a program path over the limit", std::string(), nullptr, nullptr, nullptr, nullptr, deepProgram.c_str(),
         START_FAILED_SERVICE_FOLDER,
         L"Keelhouse start failed. Because the program's path is too long (300 characters, at most 259).",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.key().c_str());
        model.m_installPath = installPath;
        if (!c.xml.empty()) {
            ASSERT_TRUE(kh_test::writeFileBytes(changed.file(L"Quillmark.xml"), c.xml));
            model.m_installPath = changed.path();
        }
        std::unique_ptr<ReadOnlyKey> locked;
        if (c.readOnly != nullptr) {
            for (const wchar_t* layer : {L"\\Normal", L"\\Winlogon"})
                ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, product.key() + c.readOnly + layer, L"Made", L"before"));
            locked.reset(new ReadOnlyKey(product.key() + c.readOnly));
            ASSERT_TRUE(locked->ok);
        }
        if (c.stored != nullptr) {
            ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, product.key() + c.stored, L"Name", L"of another file"));
        }
        QMReg::setSetValueForTest(c.setValue);
        QMReg::setDeleteKeyForTest(c.deleteKey);
        setOwnProgramPathForTest(c.program);
        const std::wstring errors = errorLog.failedStart(c.step);
        setOwnProgramPathForTest(nullptr);
        QMReg::setDeleteKeyForTest(nullptr);
        QMReg::setSetValueForTest(nullptr);
        EXPECT_NE(errors.find(c.line), std::wstring::npos) << kh_test::utf8(errors);
        if (c.error != nullptr) {
            EXPECT_NE(errors.find(c.error), std::wstring::npos) << kh_test::utf8(errors);
        }
    }
    model.m_installPath = installPath;
}

namespace {

// The values of the machine's "Settings" the start sets, by name.
std::vector<std::wstring> gSettingsSet;

LONG countSettingsSet(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    gSettingsSet.push_back(name);
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

} // namespace

// A Settings choice an administrator stored while no service listened (its
// event lost) counts at the start as the event would have counted it; a
// standard user's counts only for the theme. The start's own write changes
// a value only where it differs, so it makes no user's choice older.
TEST_F(StartupModelTest, TheStartTakesTheConsoleUsersNewerSettingsAndRewritesNoSameValue)
{
    struct Case {
        const char* what;
        bool standard;
        bool userFirst; // the user's choice stored before the machine's were written
        const wchar_t* based;
        DWORD security, theme;
    } cases[] = {
        {"an administrator's newer choice", false, false, L"User", 1, 1},
        {"a standard user's newer choice", true, false, L"Device", 0, 1},
        {"an older choice", false, true, L"Device", 0, 0},
    };
    const std::wstring settings = product.key() + L"\\Settings";
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    const QMSettings before = gQMSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kh_test::standardConsoleUser() = c.standard;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, settings.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, settings.c_str());
        const DWORD zero = 0, one = 1;
        auto storeOwn = [&] {
            return rawSetText(HKEY_CURRENT_USER, settings, L"SettingBased", L"User") &&
                   rawSet(HKEY_CURRENT_USER, settings, L"SecurityButtonProgramable", REG_DWORD, &one, 4) &&
                   rawSet(HKEY_CURRENT_USER, settings, L"themeMode", REG_DWORD, &one, 4);
        };
        auto storeMachine = [&] {
            return rawSetText(HKEY_LOCAL_MACHINE, settings, L"SettingBased", L"Device") &&
                   rawSet(HKEY_LOCAL_MACHINE, settings, L"SecurityButtonProgramable", REG_DWORD, &zero, 4) &&
                   rawSet(HKEY_LOCAL_MACHINE, settings, L"themeMode", REG_DWORD, &zero, 4);
        };
        if (c.userFirst) {
            ASSERT_TRUE(storeOwn());
            ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_CURRENT_USER, settings)));
            ASSERT_TRUE(storeMachine());
        } else {
            ASSERT_TRUE(storeMachine());
            ASSERT_TRUE(kh_test::clockPast(kh_test::keyTime(HKEY_LOCAL_MACHINE, settings)));
            ASSERT_TRUE(storeOwn());
        }
        ASSERT_TRUE(initQMSettings());
        EXPECT_EQ(std::wstring(gQMSettings.settingBased), c.based);
        EXPECT_EQ(gQMSettings.securityButtonProgramable, c.security);
        EXPECT_EQ(gQMSettings.themeMode, c.theme);
        EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, settings, L"SettingBased"), c.based);

        // The next start finds every value as it would write it: it sets none.
        gSettingsSet.clear();
        QMReg::setSetValueForTest(countSettingsSet);
        bool again = initQMSettings();
        QMReg::setSetValueForTest(nullptr);
        ASSERT_TRUE(again);
        EXPECT_TRUE(gSettingsSet.empty()) << kh_test::utf8(gSettingsSet.front());
    }
    kh_test::standardConsoleUser() = false;
    QMReg::setQueryUserTokenForTest(nullptr);
    gQMSettings = before;
}
