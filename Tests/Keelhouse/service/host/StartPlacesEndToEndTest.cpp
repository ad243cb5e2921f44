// The installed service where its start fails or its folder lies deep down:
// what the failure leaves in the registry, and where its logs go.
#include "RegistryClock.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

using kh_test::narrow;
using kh_test::removeStopped;
using kh_test::ServiceHarness;

namespace {

const wchar_t kProductKey[] = L"Software\\Workhaven\\Quillmark";

// Every key under ROOT\KEY, by its path below it.
void collectKeys(HKEY root, const std::wstring& key, const std::wstring& below, std::set<std::wstring>& out)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
        return;
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD len = 256;
        if (RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name, len);
    }
    RegCloseKey(h);
    for (const std::wstring& c : children) {
        const std::wstring path = below.empty() ? c : below + L"\\" + c;
        out.insert(path);
        collectKeys(root, key + L"\\" + c, path, out);
    }
}

std::set<std::wstring> productKeys()
{
    std::set<std::wstring> keys;
    collectKeys(HKEY_LOCAL_MACHINE, kProductKey, L"", keys);
    return keys;
}

// Until the service reports stopped; says what it waited on when it does not.
::testing::AssertionResult failedStartStops(ServiceHarness& svc)
{
    svc.start();
    if (kh_test::waitFor([&] { return svc.state() == SERVICE_STOPPED; }, 15000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited 15 s for the failed start to report stopped\n" << svc.logTail();
}

// A folder tag that puts the service's folder at about LENGTH characters:
// the harness adds the temporary folder, "svc_" and "_<pid>_<tick>_<n>".
std::wstring folderTagFor(size_t length)
{
    wchar_t tmp[MAX_PATH] = {};
    const size_t temp = GetTempPathW(MAX_PATH, tmp);
    const size_t suffix = 3 + std::to_wstring(GetCurrentProcessId()).size() +
                          std::to_wstring(GetTickCount64()).size() + 2;
    return std::wstring(length - temp - 4 - suffix, L'k');
}

} // namespace

// A start that fails because a default names a function the file does not
// list: naming the cause opens keys and makes none. The keys the start wrote
// before the device (identity, detection, settings, the running basis) are
// all that is new in the product key.
TEST(StartPlacesEndToEndTest, AFailedStartsDiagnosisMakesNoKey)
{
    const std::string good = kh_test::readFileBytes(kh_test::sourceDir() + L"\\Data\\Quillmark.xml");
    const std::string missing = kh_test::replacedFirst(good, "<NormalDefaultConfiguration FunctionId=\"5\"",
                                                       "<NormalDefaultConfiguration FunctionId=\"987\"");
    ASSERT_NE(missing, good);
    ServiceHarness svc(L"nokey");
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), missing));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\DefaultFunction").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\DefaultFunction").c_str());
    const std::set<std::wstring> before = productKeys();
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(failedStartStops(svc));
    EXPECT_TRUE(svc.waitProcessGone(15000)) << "waited 15 s for the service's process to end";
    EXPECT_EQ(svc.status().dwServiceSpecificExitCode, 5u) << svc.logTail();
    EXPECT_NE(svc.errorLog().find(L"Keelhouse start failed. Because the device's buttons could not be set up"),
              std::wstring::npos)
        << narrow(svc.errorLog());

    std::string made;
    for (const std::wstring& k : productKeys()) {
        const bool startsOwn = k == L"DeviceInfo" || k == L"Settings" || k == L"Running" ||
                               k.compare(0, 14, L"DetectFunction") == 0;
        if (before.count(k) == 0 && !startsOwn)
            made += narrow(k) + "\n";
    }
    EXPECT_EQ(made, "") << "keys the failed start made";
    ASSERT_TRUE(removeStopped(svc));
}

// The service installed in a folder of 244 characters (its program's path
// still within what Windows runs; its logs' paths past MAX_PATH): a start
// writes its debug log, and a start that fails names why in its error log.
TEST(StartPlacesEndToEndTest, AServiceDeepDownWritesItsLogsAndNamesAFailedStart)
{
    const std::string good = kh_test::readFileBytes(kh_test::sourceDir() + L"\\Data\\Quillmark.xml");
    ServiceHarness svc(L"deep", folderTagFor(244));
    ASSERT_LT(svc.file(L"Keelhouse.exe").size(), static_cast<size_t>(MAX_PATH)) << narrow(svc.folder());
    ASSERT_GE(svc.file(L"Log\\Keelhouse.log").size(), static_cast<size_t>(MAX_PATH)) << narrow(svc.folder());
    ASSERT_GE(svc.file(L"errors\\Keelhouse.err").size(), static_cast<size_t>(MAX_PATH));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    EXPECT_TRUE(svc.waitReady()) << "waited for the service's ready event\n" << svc.logTail();
    EXPECT_NE(svc.debugLog().find(L"ServiceMain Entry."), std::wstring::npos) << "no debug log at "
                                                                              << narrow(svc.folder());
    EXPECT_TRUE(svc.stop()) << svc.logTail();

    // The same service with its configuration file cut short.
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), good.substr(0, good.size() / 2)));
    ASSERT_TRUE(failedStartStops(svc));
    EXPECT_EQ(svc.status().dwServiceSpecificExitCode, 3u);
    EXPECT_NE(svc.errorLog().find(L"Keelhouse start failed. Because Quillmark.xml could not be loaded: "),
              std::wstring::npos)
        << "error log: " << narrow(svc.errorLog()) << "\n" << svc.logTail();
    EXPECT_TRUE(svc.waitProcessGone(15000)) << "waited 15 s for the service's process to end";
    ASSERT_TRUE(removeStopped(svc));
}

// Where the error log cannot be written at all (a file stands where its
// folder goes), a failed start says so in its exit code beside the step.
TEST(StartPlacesEndToEndTest, AFailedStartWhoseErrorLogCannotBeWrittenSaysSoInItsExitCode)
{
    const std::string good = kh_test::readFileBytes(kh_test::sourceDir() + L"\\Data\\Quillmark.xml");
    ServiceHarness svc(L"noerrors");
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"errors"), "not a folder"));
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), good.substr(0, good.size() / 2)));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(failedStartStops(svc));
    EXPECT_EQ(svc.status().dwServiceSpecificExitCode, 0x103u) << svc.logTail();
    EXPECT_NE(svc.debugLog().find(L"GloabInit the error log "), std::wstring::npos) << svc.logTail();
    EXPECT_TRUE(svc.waitProcessGone(15000)) << "waited 15 s for the service's process to end";
    ASSERT_TRUE(removeStopped(svc));
}

// The machine's record of button 1 last written a day ahead of the clock, as
// after the clock was set back: the start reads it at once and a press runs
// it, not the button's default. The record is button 2's default (Volume
// down) as this service writes it; button 1's default is Volume up.
TEST(StartPlacesEndToEndTest, AMachineRecordWrittenAheadOfTheClockIsRunByAPress)
{
    using H = kh_test::HiveAheadOfClock;
    ServiceHarness svc(L"ahead");
    const std::wstring product = L"KhAhead_e2e_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"productkey.txt"), narrow(product)));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    // A first start writes the defaults under the test's product key.
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << "waited for the service's ready event\n" << svc.logTail();
    ASSERT_TRUE(svc.stop()) << svc.logTail();
    const std::wstring down = product + L"\\DefaultFunction\\Normal\\Button2";
    std::vector<H::Value> record;
    for (const wchar_t* name : {L"Name", L"AppPath", L"AppParameter"}) {
        wchar_t text[1024] = {};
        DWORD bytes = sizeof text;
        ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, down.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes),
                  ERROR_SUCCESS)
            << narrow(name);
        record.push_back(H::text(name, text));
    }
    DWORD code = 0, bytes = sizeof code;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, down.c_str(), L"FunctionCode", RRF_RT_REG_DWORD, nullptr, &code, &bytes),
              ERROR_SUCCESS);
    record.push_back(H::number(L"FunctionCode", code));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, product.c_str());

    H hive(L"e2e", {{L"Settings", {H::text(L"SettingBased", L"Device")}}, {L"CurrentFunction\\Normal\\Button1", record}},
           86400000);
    ASSERT_TRUE(hive.loaded) << "a hive written ahead of the clock could not be loaded";
    ASSERT_EQ(hive.name(), product);
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << "waited for the service's ready event\n" << svc.logTail();
    size_t mark = svc.debugLines().size();
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    const std::wstring ran = L"FuncMgr::onBtnEvent FunctionCode=" + [&] {
        wchar_t hex[8] = {};
        _snwprintf(hex, 7, L"0x%04x", code);
        return std::wstring(hex);
    }();
    EXPECT_TRUE(kh_test::waitFor(
        [&] {
            std::vector<std::wstring> lines = svc.debugLines();
            for (size_t i = mark; i < lines.size(); ++i)
                if (lines[i].find(ran) != std::wstring::npos && lines[i].find(L"AppParameter=Down") != std::wstring::npos)
                    return true;
            return false;
        },
        15000))
        << "waited for the press to run button 2's default (" << narrow(ran) << " ... AppParameter=Down)\n"
        << svc.logTail();
    EXPECT_EQ(svc.debugLog().find(L"kept changing"), std::wstring::npos) << svc.logTail();
    EXPECT_TRUE(svc.stop()) << svc.logTail();
    ASSERT_TRUE(removeStopped(svc));
}
