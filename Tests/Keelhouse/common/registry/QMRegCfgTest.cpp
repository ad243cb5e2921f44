// Registry store, the configuration program's build: writes go to the
// current user's hive, the settings are read from the local machine.
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(reg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, WT_FN, 5, back));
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
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, machine, L"Name", L"Calculator"));
    EXPECT_FALSE(reg.userBtnFuncDataIsNewer(HKEY_CURRENT_USER, WT_NORMAL, 2));
}
