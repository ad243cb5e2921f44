/*
 * Checks how the program decides whether Windows is at least 10.0.26100, along with the COM and
 * help-folder helpers it relies on. A fake WMI query installed in SetUp answers from two globals,
 * so each version test chooses whether WMI answers and with what text. CurrentVersionValues writes
 * registry values under HKLM and, when destroyed, puts back what it saved. The WMI helper also
 * runs for real on threads in each COM apartment. Help detection runs on scratch folders holding
 * some of its three parts.
 */
#include "QMVersion.h"
#include "WmiQueryUtil.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

namespace {

// Both globals are read by seamQuery; each test sets them before calling the version checks.
std::wstring gSeamText;
bool gSeamAnswers = false;

// Answers in place of the WMI version query: when gSeamAnswers is false it returns false and
// leaves out unchanged, so the caller sees WMI as silent.
bool seamQuery(std::wstring& out)
{
    if (gSeamAnswers)
        out = gSeamText;
    return gSeamAnswers;
}

// The key lives under HKEY_LOCAL_MACHINE, so these tests need rights to write that hive.
const wchar_t* const kCurrentVersion = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

// Sets registry values of the CurrentVersion key for one test and puts the
// old ones back afterwards.
class CurrentVersionValues {
public:
    // Creates the key if it is absent and opens it with full access, because the helpers below
    // both read and write its values.
    CurrentVersionValues() { RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr); }
    // Each saved value goes back with its recorded type and bytes; a value that did not exist when
    // it was saved is deleted instead.
    ~CurrentVersionValues()
    {
        for (const Saved& s : m_saved) {
            if (s.present)
                RegSetValueExW(m_key, s.name.c_str(), 0, s.type, s.data.data(), static_cast<DWORD>(s.data.size()));
            else
                RegDeleteValueW(m_key, s.name.c_str());
        }
        RegCloseKey(m_key);
    }
    void setText(const wchar_t* name, const wchar_t* text)
    {
        save(name);
        // The byte count includes the terminating null, as REG_SZ expects: L"26100" is 6
        // characters, 12 bytes.
        RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    void setNumber(const wchar_t* name, DWORD v)
    {
        save(name);
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    void remove(const wchar_t* name)
    {
        save(name);
        RegDeleteValueW(m_key, name);
    }

private:
    struct Saved {
        std::wstring name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Called before every change, so the destructor has the state each value had before it was
    // touched.
    void save(const wchar_t* name)
    {
        // Reads into a 1024 byte buffer; a value that is not there leaves present false.
        Saved s{name, false, 0, std::vector<BYTE>(1024)};
        DWORD size = 1024;
        s.present = RegQueryValueExW(m_key, name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
        // After the query, size holds the number of bytes written, so only those are kept.
        s.data.resize(s.present ? size : 0);
        m_saved.push_back(s);
    }
    HKEY m_key = nullptr;
    std::vector<Saved> m_saved;
};

class VersionQuery : public ::testing::Test {
protected:
    // The version checks in this fixture get their WMI answer from seamQuery; TearDown passes
    // nullptr so the seam ends with the test.
    void SetUp() override { setWmiOSVersionQueryForTest(&seamQuery); }
    void TearDown() override { setWmiOSVersionQueryForTest(nullptr); }
};

TEST_F(VersionQuery, VersionTextTable)
{
    // LCUVer would say yes: a WMI answer, even a bad one, is taken first.
    CurrentVersionValues values;
    values.setText(L"LCUVer", L"10.0.26100.1742");
    struct {
        const wchar_t* text;
        bool expected;
    } cases[] = {
        {L"10.0.26100", true},       {L"10.1.0", true},         {L"11.0.0", true},
        {L"10.0.26100.4061", true},  {L"10.0.22631", false},    {L"10.0.26099.9999", false},
        {L"10.0", false},            {L"", false},              {L"6.1.7601", false},
        {L"9.5.30000", false},       {L"10.0.26100abc", true},  {L"x.y.z", false},
    };
    // WMI answers in every row and only the text changes. Worked rows: "10.1.0" passes on its
    // minor number despite build 0; "10.0.26099.9999" fails because its build is below 26100,
    // whatever the fourth part; "10.0" fails with only two parts.
    gSeamAnswers = true;
    for (const auto& c : cases) {
        // Narrows each wide character to a char for the trace message, which is enough because the
        // table holds only ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        gSeamText = c.text;
        EXPECT_EQ(gIsOSGreaterOrEqual24H2(), c.expected);
    }
}

TEST_F(VersionQuery, RegistryFallbacksWhenWmiDoesNotAnswer)
{
    // With WMI silent, the check falls back to the registry and reads LCUVer first.
    gSeamAnswers = false;
    CurrentVersionValues values;
    values.setText(L"LCUVer", L"10.0.26100.1742");
    std::wstring text;
    ASSERT_TRUE(gGetOSVersionFromLCUVer(text));
    EXPECT_EQ(text, L"10.0.26100.1742");
    EXPECT_TRUE(gIsOSGreaterOrEqual24H2());

    // Without LCUVer, the version must be built from the separate number values, with UBR as the
    // fourth part.
    values.remove(L"LCUVer");
    values.setNumber(L"CurrentMajorVersionNumber", 10);
    values.setNumber(L"CurrentMinorVersionNumber", 0);
    values.setText(L"CurrentBuildNumber", L"26100");
    values.setNumber(L"UBR", 2033);
    EXPECT_FALSE(gGetOSVersionFromLCUVer(text));
    ASSERT_TRUE(gGetOSVersionFromVersionNumbers(text));
    EXPECT_EQ(text, L"10.0.26100.2033");
    EXPECT_TRUE(gIsOSGreaterOrEqual24H2());

    // Without UBR the text has three parts, and build 22631 is below 26100.
    values.remove(L"UBR");
    values.setText(L"CurrentBuildNumber", L"22631");
    ASSERT_TRUE(gGetOSVersionFromVersionNumbers(text));
    EXPECT_EQ(text, L"10.0.22631");
    EXPECT_FALSE(gIsOSGreaterOrEqual24H2());

    // Nothing answers: treated as older than 24H2.
    values.remove(L"CurrentMajorVersionNumber");
    EXPECT_FALSE(gGetOSVersionFromVersionNumbers(text));
    EXPECT_FALSE(gIsOSGreaterOrEqual24H2());
}

// The helper joins whatever apartment the thread is in and leaves the
// thread's COM alone; a thread without COM gets no connection.
TEST(WmiQuery, UsesTheThreadsApartmentAndNeverEntersOne)
{
    // DWORD(-1) marks a thread that never calls CoInitializeEx.
    for (DWORD model : {DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED), DWORD(-1)}) {
        SCOPED_TRACE(model);
        HRESULT after = E_FAIL;
        bool ran = false;
        std::wstring version;
        std::thread t([&] {
            if (model != DWORD(-1))
                CoInitializeEx(nullptr, model);
            {
                WmiQueryUtil wmi;
                // Calling init twice checks that a repeated init on the same object also succeeds
                // before the query runs.
                if (wmi.init() && wmi.init())
                    ran = wmi.queryStringValue(L"SELECT * FROM Win32_OperatingSystem", L"Version", version);
            }
            // A single-threaded request reveals the apartment left behind: S_OK means there was
            // none, S_FALSE an existing single-threaded one, and RPC_E_CHANGED_MODE a
            // multithreaded one.
            after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // S_FALSE also counts as success and must be balanced too; the thread's own
            // CoInitializeEx is balanced below.
            if (SUCCEEDED(after))
                CoUninitialize();
            if (model != DWORD(-1))
                CoUninitialize();
        });
        t.join();
        if (model == DWORD(-1)) {
            EXPECT_FALSE(ran);
            EXPECT_EQ(after, S_OK) << "the helper left the thread in an apartment";
            continue;
        }
        EXPECT_TRUE(ran);
        EXPECT_FALSE(version.empty());
        EXPECT_EQ(after, model == DWORD(COINIT_MULTITHREADED) ? RPC_E_CHANGED_MODE : S_FALSE);
    }
}

TEST(HelpDetection, GenericWhenAnyHelpPartIsMissing)
{
    struct {
        bool folder, viewer, page, generic;
    } cases[] = {
        {false, false, false, true},
        {true, false, true, true},
        {true, true, false, true},
        {true, true, true, false},
    };
    for (const auto& c : cases) {
        // A fresh scratch folder for each row, so parts created for earlier rows do not carry
        // over.
        kh_test::ScratchDir dir(L"help");
        if (c.folder)
            CreateDirectoryW(dir.file(L"help").c_str(), nullptr);
        if (c.viewer)
            kh_test::writeFileBytes(dir.file(L"help\\Pagelark.exe"), "x");
        if (c.page)
            kh_test::writeFileBytes(dir.file(L"help\\Help.html"), "x");
        // The three flags are streamed so a failure shows which row it came from.
        EXPECT_EQ(QMVersionUtil::isGenericVersionIn(dir.path()), c.generic)
            << c.folder << c.viewer << c.page;
    }
    // The build puts the viewer and the page into the programs' help folder.
    EXPECT_FALSE(QMVersionUtil::isGenericVersion());
}

} // namespace
