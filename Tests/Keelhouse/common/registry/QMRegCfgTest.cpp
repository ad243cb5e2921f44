// Registry store, the configuration program's build: writes go to the
// current user's hive, the settings are read from the local machine.
#include "CutRecord.h"
#include "ModelTestSupport.h"
#include "RegistryClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kh_test::clockPast;
using namespace kh_model_test;

TEST(QMRegCfgTest, WritesTheCurrentUsersCurrentAssignmentsAndSettings)
{
    TestProductKey product(L"regcfg");
    QMReg reg;
    FuncData f;
    f.Name = L"Camera";
    f.FunctionCode = 0x08;
    f.AppParameter = L"1";
    // Root and type are ignored: always "CurrentFunction" of the current user.
    ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_FN, 5, f));
    std::wstring k = product.key() + L"\\CurrentFunction\\Fn\\Button5";
    EXPECT_EQ(rawText(HKEY_CURRENT_USER, k, L"Name"), L"Camera");
    EXPECT_FALSE(rawKeyExists(HKEY_LOCAL_MACHINE, product.key()));
    EXPECT_FALSE(rawKeyExists(HKEY_CURRENT_USER, product.key() + L"\\DefaultFunction"));

    // The service sees the same record through the console user's hive.
    FuncData back;
    ASSERT_EQ(reg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, WT_FN, 5, back), RecordRead::Whole);
    EXPECT_EQ(back.Name, L"Camera");
    EXPECT_EQ(back.FunctionCode, 0x08u);
    EXPECT_EQ(back.AppParameter, L"1");

    QMSettings s;
    copyFixedText(s.settingBased, L"User");
    s.securityButtonProgramable = 1;
    s.themeMode = 7;
    ASSERT_TRUE(reg.writeQMSettings(HKEY_LOCAL_MACHINE, s));
    EXPECT_EQ(rawText(HKEY_CURRENT_USER, product.key() + L"\\Settings", L"SettingBased"), L"User");
    EXPECT_FALSE(rawValueExists(HKEY_CURRENT_USER, product.key() + L"\\Settings", L"themeMode"));

    // Reading takes the local machine's settings, not the user's.
    QMSettings read;
    EXPECT_FALSE(reg.readQMSettings(read));
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, product.key() + L"\\Settings", L"SettingBased", L"Device"));
    ASSERT_TRUE(reg.readQMSettings(read));
    EXPECT_EQ(std::wstring(read.settingBased), L"Device");
    EXPECT_EQ(read.securityButtonProgramable, QM_UNSET);
}

TEST(QMRegCfgTest, OwnRecordIsNewerOnlyUntilTheMachinesCopyIsWritten)
{
    TestProductKey product(L"regcfgnewer");
    QMReg reg;
    FuncData f;
    f.Name = L"Calculator";
    f.FunctionCode = 0x06;
    EXPECT_FALSE(reg.userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2)); // nothing stored
    ASSERT_TRUE(reg.writeBtnFuncData(HKEY_CURRENT_USER, BCT_CURRENT, WT_NORMAL, 2, f));
    EXPECT_TRUE(reg.userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2)); // no machine's copy yet
    std::wstring machine = product.key() + L"\\CurrentFunction\\Normal\\Button2";
    // The service's copy, written once the clock has passed the user's write.
    FILETIME own = {};
    ASSERT_TRUE(reg.readBtnFuncWritten(HKEY_CURRENT_USER, BCT_CURRENT, WT_NORMAL, 2, own));
    ULONGLONG deadline = GetTickCount64() + 5000;
    for (FILETIME now = {}; GetSystemTimeAsFileTime(&now), CompareFileTime(&now, &own) <= 0; Sleep(1))
        ASSERT_LT(GetTickCount64(), deadline) << "the clock did not pass the user's write";
    // A copy cut off after its first value holds no record to be newer than.
    ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, machine, f, {L"Name"}));
    EXPECT_TRUE(reg.userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2));
    ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, machine, f, kh_test::allRecordValues()));
    EXPECT_FALSE(reg.userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2));
}

namespace {

FILETIME keyTime(const std::wstring& key)
{
    return kh_test::keyTime(HKEY_CURRENT_USER, key);
}

} // namespace

// A user who stores again what their key holds has still chosen it now: the
// store marks the key, or the service would take the machine's older copy
// for the newer choice.
TEST(QMRegCfgTest, StoringTheSameValuesAgainMarksTheKeyAsWrittenNow)
{
    TestProductKey product(L"regcfgagain");
    QMReg reg;
    FuncData f;
    f.Name = L"Calculator";
    f.FunctionCode = 0x06;
    f.AppPath = L"calc.exe";
    QMSettings s;
    copyFixedText(s.settingBased, L"Device");
    s.securityButtonProgramable = 1;
    s.themeMode = 0;
    const std::wstring record = product.key() + L"\\CurrentFunction\\Normal\\Button3";
    const std::wstring settings = product.key() + L"\\Settings";
    for (int store = 0; store < 2; ++store) {
        SCOPED_TRACE(store == 0 ? "first store" : "the same again");
        FILETIME recordBefore = keyTime(record), settingsBefore = keyTime(settings);
        ASSERT_TRUE(clockPast(recordBefore));
        ASSERT_TRUE(clockPast(settingsBefore));
        ASSERT_TRUE(reg.writeBtnFuncData(HKEY_CURRENT_USER, BCT_CURRENT, WT_NORMAL, 3, f));
        ASSERT_TRUE(reg.writeQMSettings(HKEY_CURRENT_USER, s));
        FILETIME recordAfter = keyTime(record), settingsAfter = keyTime(settings);
        EXPECT_TRUE(QMReg::storedAfter(recordAfter, recordBefore));
        EXPECT_TRUE(QMReg::storedAfter(settingsAfter, settingsBefore));
        EXPECT_EQ(rawText(HKEY_CURRENT_USER, record, L"AppPath"), L"calc.exe");
        EXPECT_EQ(rawText(HKEY_CURRENT_USER, settings, L"SettingBased"), L"Device");
    }
}

namespace {

// Value writes from this one on fail, as a store cut off there (a crash, a
// kill) leaves it.
int gWritesBeforeCut = -1;
LONG writeUntilCut(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    if (gWritesBeforeCut == 0)
        return ERROR_WRITE_FAULT;
    --gWritesBeforeCut;
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

} // namespace

// The service copies every value of the user's settings key that was
// stored after the machine's: a store cut off part way leaves the key with
// none of the older values beside a newer time, only values of the new
// choice.
TEST(QMRegCfgTest, ASettingsStoreCutOffPartWayLeavesNoOlderValueBehind)
{
    TestProductKey product(L"regcfgcut");
    const std::wstring settings = product.key() + L"\\Settings";
    QMReg reg;
    QMSettings older;
    copyFixedText(older.settingBased, L"User");
    older.securityButtonProgramable = 1;
    older.themeMode = 1;
    QMSettings chosen;
    copyFixedText(chosen.settingBased, L"Device");
    chosen.securityButtonProgramable = 0;
    chosen.themeMode = QM_UNSET;
    QMReg::setSetValueForTest(&writeUntilCut);
    for (int cut = 0; cut < 3; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " values");
        gWritesBeforeCut = -1;
        ASSERT_TRUE(reg.writeQMSettings(HKEY_CURRENT_USER, older));
        gWritesBeforeCut = cut;
        EXPECT_EQ(reg.writeQMSettings(HKEY_CURRENT_USER, chosen), cut == 2);
        QMSettings left;
        ASSERT_TRUE(reg.readOwnQMSettings(left));
        EXPECT_TRUE(std::wstring(left.settingBased).empty() || std::wstring(left.settingBased) == L"Device")
            << kh_test::utf8(left.settingBased);
        EXPECT_TRUE(left.securityButtonProgramable == QM_UNSET || left.securityButtonProgramable == 0)
            << left.securityButtonProgramable;
        EXPECT_EQ(left.themeMode, QM_UNSET);
    }
    gWritesBeforeCut = -1;
    QMReg::setSetValueForTest(nullptr);
}

// The configuration program stores a record while the service reads it
// (under Wine the console user's hive is this process's own): whatever a
// read takes whole is one of the records stored, never parts of two.
TEST(QMRegCfgTest, ARecordStoredWhileReadIsNeverTakenAsTwoMixed)
{
    TestProductKey product(L"regcfgrace");
    FuncData records[2];
    records[0].Name = L"Calculator";
    records[0].FunctionCode = 0x06;
    records[0].AppPath = L"C:\\Tools\\calc.exe";
    records[0].AppParameter = L"/c";
    records[1].Name = L"Volume";
    records[1].FunctionCode = 0x0B;
    records[1].AppPath = L"C:\\Tools\\Osd.exe";
    records[1].AppParameter = L"Up";
    QMReg writerReg, readerReg;
    ASSERT_TRUE(writerReg.writeBtnFuncData(HKEY_CURRENT_USER, BCT_CURRENT, WT_NORMAL, 4, records[0]));
    std::atomic<bool> stop(false);
    std::atomic<long> rounds(0);
    std::thread writer([&] {
        ULONGLONG phase = GetTickCount64();
        for (long i = 1; !stop.load(); ++i) {
            writerReg.writeBtnFuncData(HKEY_CURRENT_USER, BCT_CURRENT, WT_NORMAL, 4, records[i % 2]);
            rounds.store(i);
            if (GetTickCount64() - phase > 250) { // now and then a pause a read can take it in
                Sleep(400);
                phase = GetTickCount64();
            }
        }
    });
    RecordReads reads;
    ::testing::AssertionResult raced = reads.race(rounds, records, [&](FuncData& got) {
        DWORD unread = 0;
        return readerReg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, WT_NORMAL, 4, got, &unread);
    });
    stop.store(true);
    writer.join();
    EXPECT_EQ(reads.mixed, 0) << "e.g. " << kh_test::utf8(reads.example);
    EXPECT_TRUE(raced);
}
