// Registry store, the service's build: everything is written to the
// local-machine hive under a product key private to this test program.
#include "AssignmentRules.h"
#include "RegistryClock.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kh_test::clockPast;
using kh_test::keyTime;

using namespace kh_model_test;

namespace {

// Each stored value carries the tag, so a read can be matched to the one write that made it. Id
// and Description are set only to show that they never reach the registry. For example, tag "1_2"
// with code 0x12 gives Name "Name 1_2", AppPath "C:\Tools\1_2.exe" and AppParameter "Up,1_2".
FuncData sampleFunc(const std::wstring& tag, DWORD code)
{
    FuncData f;
    f.Id = 99;
    f.Name = L"Name " + tag;
    f.Description = L"kept out of the registry";
    f.FunctionCode = code;
    f.AppPath = L"C:\\Tools\\" + tag + L".exe";
    f.AppParameter = L"Up," + tag;
    return f;
}

// Each test gets a QMReg and a product key of its own named "reg", so records from one test never
// meet another's.
class QMRegTest : public ::testing::Test {
protected:
    TestProductKey product{L"reg"};
    QMReg reg;
    // Joins a tail under the product key with one backslash. For example, key(L"Settings") is
    // product.key() + L"\Settings".
    std::wstring key(const std::wstring& tail) const { return product.key() + L"\\" + tail; }
};

// Answers as Windows does when nobody is logged on at the console.
BOOL noUserToken(ULONG, PHANDLE)
{
    // The last error is set before returning FALSE because the store logs it. The count at the end
    // of NoConsoleUserFailsEveryHkeyUsersRead looks for "GetLastError=1008", which is
    // ERROR_NO_TOKEN.
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

} // namespace

TEST_F(QMRegTest, ButtonAssignmentsRoundTripPerTypeAndEnvironment)
{
    // Indexed by wt, so the order must follow the environment numbers: the test writes with wt and
    // looks for the key under envs[wt].
    const wchar_t* envs[] = {L"Normal", L"Winlogon", L"Fn"};
    for (DWORD type : {BCT_DEFAULT, BCT_CURRENT})
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            // The tag "type_wt" makes all six records differ, so a read that came back from
            // another slot would fail the comparison below.
            std::wstring tag = std::to_wstring(type) + L"_" + std::to_wstring(wt);
            // FunctionCode 0x10 + wt also differs per environment, which checks the number as well
            // as the texts.
            ASSERT_TRUE(reg.writeBtnFuncData(HKEY_CURRENT_USER, type, wt, 12, sampleFunc(tag, 0x10 + wt)));
            std::wstring where = key(std::wstring(type == BCT_DEFAULT ? L"DefaultFunction\\" : L"CurrentFunction\\") +
                                     envs[wt] + L"\\Button12");
            // The service's build ignores the root and writes the local machine.
            EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, where, L"Name"), L"Name " + tag);
            // The record must be under the local machine only; a copy in the user's hive would
            // mean the root was honoured.
            EXPECT_FALSE(rawKeyExists(HKEY_CURRENT_USER, where));
        }
    // Reading only after all six writes shows that no write landed in, or overwrote, another
    // type's or environment's key.
    for (DWORD type : {BCT_DEFAULT, BCT_CURRENT})
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            std::wstring tag = std::to_wstring(type) + L"_" + std::to_wstring(wt);
            FuncData got;
            // Id and Description are preset to values the registry never held, so a read that
            // cleared or replaced whole records would show.
            got.Id = 7;
            got.Description = L"mine";
            ASSERT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, type, wt, 12, got), RecordRead::Whole);
            FuncData want = sampleFunc(tag, 0x10 + wt);
            EXPECT_EQ(got.Name, want.Name);
            EXPECT_EQ(got.FunctionCode, want.FunctionCode);
            EXPECT_EQ(got.AppPath, want.AppPath);
            EXPECT_EQ(got.AppParameter, want.AppParameter);
            EXPECT_EQ(got.Id, 7u); // fields the registry does not hold stay
            EXPECT_EQ(got.Description, L"mine");
        }
}

TEST_F(QMRegTest, BadTypeOrEnvironmentFailsBeforeTouchingTheRegistry)
{
    // line is the exact log text the sub-key lookup gives for that bad type or environment.
    struct Case {
        DWORD type, wt;
        const wchar_t* line;
    } cases[] = {
        {2, 0, L"QMReg::getBtnFuncSubKey btnConfigurationType(2) fail"},
        {BCT_DEFAULT, 3, L"QMReg::getBtnFuncSubKey BCT_DEFAULT == btnConfigurationType wt(3) fail"},
        {BCT_CURRENT, 3, L"QMReg::getBtnFuncSubKey BCT_CURRENT == btnConfigurationType wt(3) fail"},
    };
    for (const Case& c : cases) {
        LogMark mark;
        FuncData f = sampleFunc(L"x", 1);
        // The read answers NotRead, and the next check shows the record passed in keeps its old
        // Name.
        EXPECT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, c.type, c.wt, 1, f), RecordRead::NotRead);
        EXPECT_EQ(f.Name, L"Name x");
        EXPECT_FALSE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, c.type, c.wt, 1, f));
        // There are exactly four lines, in order: the sub-key lookup's failure, then the caller's,
        // first for the read and then for the write.
        EXPECT_EQ(mark.lines(), (std::vector<std::wstring>{c.line, L"QMReg::readBtnFuncData getBtnFuncSubKey fail", c.line,
                                                           L"QMReg::writeBtnFuncData getBtnFuncSubKey fail"}));
    }
    // Neither call made even the product key, so the checks run before any registry access.
    EXPECT_FALSE(rawKeyExists(HKEY_LOCAL_MACHINE, product.key()));
}

TEST_F(QMRegTest, MissingAssignmentFailsAndLeavesTheRecord)
{
    LogMark mark;
    FuncData f = sampleFunc(L"old", 3);
    // Button4 under Fn was never written, so opening its key fails with error 2
    // (ERROR_FILE_NOT_FOUND), as the log line checks.
    EXPECT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_FN, 4, f), RecordRead::NotRead);
    EXPECT_EQ(f.Name, L"Name old");
    EXPECT_EQ(f.FunctionCode, 3u);
    EXPECT_TRUE(mark.has(L"QMReg::readBtnFuncData RegOpenKeyEx fail, GetLastError:2"));
}

TEST_F(QMRegTest, ARecordWithAValueMissingOrUnreadableIsNeverTaken)
{
    // As a reader finds a key its writer made anew and has not filled yet,
    // and values no read can take whole.
    const wchar_t withNul[] = L"ab\0cd";
    // A REG_DWORD value of only two bytes, which a read must not take as a whole number.
    const WORD shortCode = 5;
    // data null means the value is deleted rather than set. unread is the field bit the read must
    // report, and named is the value's name in the log line.
    struct Case {
        const char* what;
        const wchar_t* value;
        DWORD type;
        const void* data;
        DWORD bytes;
        DWORD unread;
        const wchar_t* named;
    } cases[] = {
        {"Name missing", L"Name", REG_NONE, nullptr, 0, FUNC_FIELD_NAME, L"Name"},
        {"FunctionCode missing", L"FunctionCode", REG_NONE, nullptr, 0, FUNC_FIELD_CODE, L"FunctionCode"},
        {"AppPath missing", L"AppPath", REG_NONE, nullptr, 0, FUNC_FIELD_PATH, L"AppPath"},
        {"AppParameter missing", L"AppParameter", REG_NONE, nullptr, 0, FUNC_FIELD_PARAMETER, L"AppParameter"},
        {"FunctionCode a text", L"FunctionCode", REG_SZ, L"7", 4, FUNC_FIELD_CODE, L"FunctionCode"},
        {"FunctionCode of two bytes", L"FunctionCode", REG_DWORD, &shortCode, 2, FUNC_FIELD_CODE, L"FunctionCode"},
        {"Name with text after its NUL", L"Name", REG_SZ, withNul, sizeof withNul, FUNC_FIELD_NAME, L"Name"},
    };
    // The path the store uses for a default record of Button1 in the Normal environment.
    const std::wstring k = key(L"DefaultFunction\\Normal\\Button1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly written whole record, so only that case's one value is
        // missing or wrong.
        ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 1, sampleFunc(L"new", 5)));
        if (c.data == nullptr)
            ASSERT_EQ(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, k.c_str(), c.value), ERROR_SUCCESS);
        else
            ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, k, c.value, c.type, c.data, c.bytes));
        LogMark mark;
        // Preset to an "old" record: sameRecord below proves the read took none of the good values
        // either.
        FuncData f = sampleFunc(L"old", 3);
        DWORD unread = 0;
        // Even a record that is not taken reports its key's time, which must be nonzero.
        FILETIME written = {};
        EXPECT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 1, f, &unread, &written),
                  RecordRead::ValueMissing);
        EXPECT_EQ(unread, c.unread);
        EXPECT_TRUE(AssignmentRules::sameRecord(f, sampleFunc(L"old", 3))) << "nothing of the record is taken";
        EXPECT_TRUE(written.dwLowDateTime != 0 || written.dwHighDateTime != 0);
        EXPECT_TRUE(mark.has(L"QMReg::readBtnFuncData " + k + L" lacks " + c.named + L", not taken"));
    }

    // Every value but one of 1,023 characters, which fills the 2,048-byte
    // buffer with its NUL, and one that does not fit; all four named.
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k, L"AppPath", std::wstring(1024, L'p')));
    // The arithmetic behind the existing comment: AppPath needs 1,024 × 2 + 2 = 2,050 bytes, which
    // is over 2,048, while AppParameter needs 1,023 × 2 + 2 = 2,048, which just fits.
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k, L"AppParameter", std::wstring(1023, L'q')));
    // FunctionCode is removed. Name still holds the text with characters after its NUL from the
    // last case.
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, k.c_str(), L"FunctionCode"), ERROR_SUCCESS);
    FuncData f;
    DWORD unread = 0;
    EXPECT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 1, f, &unread),
              RecordRead::ValueMissing);
    // Name (text after its NUL), FunctionCode (missing) and AppPath (too long) are unread.
    // AppParameter, which exactly fills the buffer, is not.
    EXPECT_EQ(unread, static_cast<DWORD>(FUNC_FIELD_NAME | FUNC_FIELD_CODE | FUNC_FIELD_PATH));
    // funcFieldNames lists the set bits' value names in field order, joined by ", ".
    EXPECT_EQ(funcFieldNames(unread), L"Name, FunctionCode, AppPath");

    // Whole again: a text without its NUL is whole, and the longest one fits.
    const wchar_t noNul[] = {L'x', L'y'};
    // Four bytes with no terminator, which the read takes as "xy".
    ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, k, L"Name", REG_SZ, noNul, sizeof noNul));
    const DWORD code = 0x16;
    ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, k, L"FunctionCode", REG_DWORD, &code, sizeof code));
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k, L"AppPath", L"p.exe"));
    EXPECT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_NORMAL, 1, f, &unread), RecordRead::Whole);
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(f.Name, L"xy");
    EXPECT_EQ(f.FunctionCode, 0x16u);
    // The 1,023-character parameter comes back at full length, none of it cut off.
    EXPECT_EQ(f.AppParameter, std::wstring(1023, L'q'));
}

// A default record's key is the service's own: keys anyone put under it go
// with it, each with its tree, and the record is written. A current
// record's key is removed alone: one with a key under it stays as it was,
// and the write fails at the removal.
TEST_F(QMRegTest, ADefaultRecordsKeyGoesWithWhatStandsUnderIt)
{
    // written tells whether the second write of each case replaces the record.
    struct Case {
        const char* what;
        DWORD type;
        const wchar_t* key;
        bool written;
    } cases[] = {
        {"a default record", BCT_DEFAULT, L"DefaultFunction\\Normal\\Button2", true},
        {"a current record", BCT_CURRENT, L"CurrentFunction\\Normal\\Button2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring k = key(c.key);
        // The first write makes a whole old record, so the second one has a key to remove.
        ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, c.type, WT_NORMAL, 2, sampleFunc(L"old", 3)));
        // A key two levels deep and a sibling key are put under the record's key by hand.
        ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k + L"\\Junk\\Deeper", L"Left", L"by someone"));
        ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k + L"\\Other", L"Left", L"too"));
        BtnFuncWriteFailure failure;
        // The default record's write succeeds. The current one's fails, because RegDeleteKey
        // refuses a key that has subkeys.
        EXPECT_EQ(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, c.type, WT_NORMAL, 2, sampleFunc(L"new", 5), &failure),
                  c.written);
        FuncData got;
        ASSERT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, c.type, WT_NORMAL, 2, got), RecordRead::Whole);
        EXPECT_EQ(got.Name, c.written ? L"Name new" : L"Name old");
        EXPECT_EQ(got.FunctionCode, c.written ? 5u : 3u);
        // The extra keys go only with a default record; after a failed current write they and the
        // old values remain.
        EXPECT_EQ(rawKeyExists(HKEY_LOCAL_MACHINE, k + L"\\Junk"), !c.written);
        EXPECT_EQ(rawKeyExists(HKEY_LOCAL_MACHINE, k + L"\\Other"), !c.written);
        EXPECT_EQ(failure.step, c.written ? BtnFuncWriteFailure::NONE : BtnFuncWriteFailure::REMOVAL);
        // ERROR_ACCESS_DENIED is what RegDeleteKey returns for a key with subkeys, and it is what
        // failure records.
        EXPECT_EQ(failure.error, c.written ? static_cast<DWORD>(ERROR_SUCCESS) : ERROR_ACCESS_DENIED);
    }
}

namespace {

// Hook for the store's key removal that refuses every removal, so the write must stop before it
// makes the new key.
LONG refuseRemoval(HKEY, const wchar_t*)
{
    return ERROR_ACCESS_DENIED;
}

// Hook for value writes that refuses only FunctionCode with ERROR_DISK_FULL and passes every other
// value to RegSetValueExW.
LONG failFunctionCode(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    if (wcscmp(name, L"FunctionCode") == 0)
        return ERROR_DISK_FULL;
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

} // namespace

// A write that fails says at which step and with the system's error, also
// as the last error, so that no caller names an error of something before.
TEST_F(QMRegTest, AFailedRecordWriteNamesItsStepAndTheSystemsError)
{
    struct Case {
        const char* what;
        QMReg::DeleteKeyFn deleteKey;
        bool volatileLayer; // the layer's key volatile: no lasting key can be made under it
        QMReg::SetValueFn setValue;
        BtnFuncWriteFailure::Step step;
        DWORD error;
        const wchar_t* value;
        // For the volatile layer no Button3 key is ever made, so rawText answers "<missing>".
        const wchar_t* stored; // the record's Name after the write
    } cases[] = {
        {"the removal refused", refuseRemoval, false, nullptr, BtnFuncWriteFailure::REMOVAL, ERROR_ACCESS_DENIED,
         L"", L"Name old"},
        {"the key cannot be made", nullptr, true, nullptr, BtnFuncWriteFailure::CREATION,
         ERROR_CHILD_MUST_BE_VOLATILE, L"", L"<missing>"},
        {"a value refused", nullptr, false, failFunctionCode, BtnFuncWriteFailure::VALUE, ERROR_DISK_FULL,
         L"FunctionCode", L"Name new"},
    };
    // Default records for the Fn environment go under this layer key; the cases write Button3
    // beneath it.
    const std::wstring layer = key(L"DefaultFunction\\Fn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no product key at all, so nothing is left from the case before.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.key().c_str());
        if (c.volatileLayer) {
            HKEY h = nullptr;
            // The layer is made volatile, so making the lasting Button3 key under it fails with
            // ERROR_CHILD_MUST_BE_VOLATILE at the creation step.
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, layer.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(h);
        } else {
            // In the other cases a whole old record exists, so the removal has a key to act on.
            ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_FN, 3, sampleFunc(L"old", 3)));
        }
        // A null hook puts the store back on its own function, so only the case that names one
        // changes that step.
        QMReg::setDeleteKeyForTest(c.deleteKey);
        QMReg::setSetValueForTest(c.setValue);
        // A stale error from before the write must not be what it names.
        SetLastError(ERROR_DATATYPE_MISMATCH);
        BtnFuncWriteFailure failure;
        const bool written =
            reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, WT_FN, 3, sampleFunc(L"new", 5), &failure);
        // The last error is taken straight after the write, before the hooks are reset, so nothing
        // else runs between the two.
        const DWORD last = GetLastError();
        QMReg::setDeleteKeyForTest(nullptr);
        QMReg::setSetValueForTest(nullptr);
        EXPECT_FALSE(written);
        EXPECT_EQ(failure.step, c.step);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(last, c.error);
        // Only a failure at the value step names a value. The removal and creation steps leave it
        // empty.
        EXPECT_EQ(failure.value, c.value);
        // A refused removal keeps the old record. A refused FunctionCode still leaves the new
        // Name, which was written before it.
        EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, layer + L"\\Button3", L"Name"), c.stored);
    }
}

TEST_F(QMRegTest, SettingsAreStoredOnlyWhenValid)
{
    struct Case {
        const wchar_t* based;
        DWORD security, theme;
        bool basedStored, securityStored, themeStored;
    } cases[] = {
        {L"Device", 0, 1, true, true, true},
        {L"User", 1, 0, true, true, true},
        {L"device", 2, QM_UNSET, false, false, false},
        {L"Device ", QM_UNSET, 2, false, false, false},
        {L"", 1, QM_UNSET, false, true, false},
    };
    std::wstring k = key(L"Settings");
    for (const Case& c : cases) {
        // The tree is cleared so that a value stored by an earlier case cannot count as stored
        // here.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.key().c_str());
        QMSettings s;
        copyFixedText(s.settingBased, c.based);
        s.securityButtonProgramable = c.security;
        s.themeMode = c.theme;
        // The write reports success even when no value was valid. The root given is ignored and
        // the values go under the local machine.
        ASSERT_TRUE(reg.writeQMSettings(HKEY_CURRENT_USER, s));
        EXPECT_EQ(rawValueExists(HKEY_LOCAL_MACHINE, k, L"SettingBased"), c.basedStored) << c.based;
        EXPECT_EQ(rawValueExists(HKEY_LOCAL_MACHINE, k, L"SecurityButtonProgramable"), c.securityStored) << c.based;
        EXPECT_EQ(rawValueExists(HKEY_LOCAL_MACHINE, k, L"themeMode"), c.themeStored) << c.based;

        QMSettings back;
        // A value that was not stored reads back as an empty text or QM_UNSET.
        ASSERT_TRUE(reg.readQMSettings(HKEY_LOCAL_MACHINE, back));
        EXPECT_EQ(std::wstring(back.settingBased), c.basedStored ? std::wstring(c.based) : L"");
        EXPECT_EQ(back.securityButtonProgramable, c.securityStored ? c.security : QM_UNSET);
        EXPECT_EQ(back.themeMode, c.themeStored ? c.theme : QM_UNSET);
    }
}

TEST_F(QMRegTest, SettingsReadPresetsAndRejectsLongOrForeignValues)
{
    QMSettings s;
    copyFixedText(s.settingBased, L"User");
    s.securityButtonProgramable = 1;
    s.themeMode = 1;
    LogMark mark;
    // The read fails on a missing key, yet it has already reset every field to empty or QM_UNSET,
    // as the next three checks show.
    EXPECT_FALSE(reg.readQMSettings(HKEY_LOCAL_MACHINE, s));
    EXPECT_EQ(std::wstring(s.settingBased), L"");
    EXPECT_EQ(s.securityButtonProgramable, QM_UNSET);
    EXPECT_EQ(s.themeMode, QM_UNSET);
    EXPECT_TRUE(mark.has(L"QMReg::readQMSettings RegOpenKeyEx fail, GetLastError:2"));

    std::wstring k = key(L"Settings");
    // A SettingBased of 20 characters is not taken, and a themeMode stored as text rather than a
    // number reads as QM_UNSET.
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k, L"SettingBased", std::wstring(20, L'U')));
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, k, L"themeMode", L"1"));
    DWORD one = 1;
    ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, k, L"SecurityButtonProgramable", REG_DWORD, &one, sizeof one));
    // The read still succeeds and keeps the one well-formed value, SecurityButtonProgramable.
    ASSERT_TRUE(reg.readQMSettings(HKEY_LOCAL_MACHINE, s));
    EXPECT_EQ(std::wstring(s.settingBased), L"");
    EXPECT_EQ(s.securityButtonProgramable, 1u);
    EXPECT_EQ(s.themeMode, QM_UNSET);
}

TEST_F(QMRegTest, DeviceInfoDetectFunctionsAndFunctionDatas)
{
    DeviceInfo info;
    copyFixedText(info.modelName, L"VKA1");
    copyFixedText(info.boardVersion, L"B2");
    copyFixedText(info.ecVersion, L"E7");
    // As with the other writes, the root is ignored and DeviceInfo is written under the local
    // machine.
    ASSERT_TRUE(reg.writeDeviceInfo(HKEY_CURRENT_USER, info));
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, key(L"DeviceInfo"), L"ModelName"), L"VKA1");
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, key(L"DeviceInfo"), L"BiosVersion"), L"");
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, key(L"DeviceInfo"), L"EcVersion"), L"E7");

    // unknown is never written, so its key does not exist until it is made by hand further down.
    DetectFunctionInfo scanner, nvis, unknown;
    copyFixedText(scanner.name, L"Scanner");
    scanner.support = TRUE;
    copyFixedText(nvis.name, L"NvisSwitch");
    copyFixedText(unknown.name, L"EETIPCAPTouch");
    ASSERT_TRUE(reg.writeDetectFunctionInfo(scanner));
    ASSERT_TRUE(reg.writeDetectFunctionInfo(nvis));
    // Both flags are flipped before reading, so each read must overwrite them with what was
    // stored.
    scanner.support = FALSE;
    nvis.support = TRUE;
    EXPECT_TRUE(reg.readDetectFunctionInfo(scanner));
    EXPECT_TRUE(scanner.support);
    EXPECT_TRUE(reg.readDetectFunctionInfo(nvis));
    EXPECT_FALSE(nvis.support);
    {
        LogMark mark;
        EXPECT_FALSE(reg.readDetectFunctionInfo(unknown));
        // A failed read clears support rather than leaving it as it was.
        EXPECT_FALSE(unknown.support);
        EXPECT_TRUE(mark.has(L"QMReg::readDetectFunctionInfo RegOpenKeyEx fail, GetLastError:2"));
    }
    // A key without its value reads as not supported.
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, key(L"DetectFunction\\EETIPCAPTouch"), L"Other", L"1"));
    // Set TRUE first, so the false that follows comes from the read.
    unknown.support = TRUE;
    EXPECT_FALSE(reg.readDetectFunctionInfo(unknown));
    EXPECT_FALSE(unknown.support);

    // One call removes the whole DetectFunction key, and every function's entry goes with it.
    ASSERT_TRUE(reg.deleteDetectFunctionInfo());
    EXPECT_FALSE(rawKeyExists(HKEY_LOCAL_MACHINE, key(L"DetectFunction")));
    EXPECT_FALSE(reg.readDetectFunctionInfo(scanner));
    {
        LogMark mark;
        // A second removal fails because the key is already gone.
        EXPECT_FALSE(reg.deleteDetectFunctionInfo());
        EXPECT_TRUE(mark.hasPrefix(L"QMReg::deleteDetectFunctionInfo RegDeleteKey fail, GetLastError:"));
    }

    std::wstring text = L"unchanged";
    {
        LogMark mark;
        EXPECT_FALSE(reg.readFunctionDatas(L"Func001aEETIPCAPTouchSwitch", L"State", text));
        EXPECT_TRUE(mark.has(L"QMReg::readFunctionDatas RegOpenKeyEx fail, GetLastError:2"));
    }
    ASSERT_TRUE(reg.writeFunctionDatas(L"Func001aEETIPCAPTouchSwitch", L"State", L"Off"));
    EXPECT_TRUE(reg.readFunctionDatas(L"Func001aEETIPCAPTouchSwitch", L"State", text));
    EXPECT_EQ(text, L"Off");
    {
        LogMark mark;
        text = L"unchanged";
        // A missing value fails with error 2 and leaves the text passed in as it was.
        EXPECT_FALSE(reg.readFunctionDatas(L"Func001aEETIPCAPTouchSwitch", L"Other", text));
        EXPECT_EQ(text, L"unchanged");
        EXPECT_TRUE(mark.has(L"QMReg::readFunctionDatas RegQueryValueEx fail, GetLastError:2"));
    }
}

TEST_F(QMRegTest, ConsoleUserHiveIsReadThroughHkeyUsers)
{
    // The SID is written into a fixed buffer of QMREG_KEY_CAPACITY characters.
    wchar_t sid[QMREG_KEY_CAPACITY] = {};
    ASSERT_TRUE(reg.getCurrentUserSid(sid));
    // Every SID string starts with "S-1-".
    EXPECT_EQ(std::wstring(sid).compare(0, 4, L"S-1-"), 0) << sid;

    // Under Wine the console user's hive is this process's HKEY_CURRENT_USER.
    std::wstring k = key(L"CurrentFunction\\Winlogon\\Button3");
    const DWORD code = 0x06;
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, k, L"Name", L"user's"));
    ASSERT_TRUE(rawSet(HKEY_CURRENT_USER, k, L"FunctionCode", REG_DWORD, &code, sizeof code));
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, k, L"AppPath", L"u.exe"));
    // An empty AppParameter is still a value that is present, so the record counts as whole.
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, k, L"AppParameter", L""));
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, key(L"Settings"), L"SettingBased", L"User"));
    FuncData f;
    // HKEY_USERS makes the store open the console user's hive by SID, which here is the same hive
    // as HKEY_CURRENT_USER.
    ASSERT_EQ(reg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, WT_WINLOGON, 3, f), RecordRead::Whole);
    EXPECT_EQ(f.Name, L"user's");
    EXPECT_EQ(f.AppPath, L"u.exe");
    QMSettings s;
    ASSERT_TRUE(reg.readQMSettings(HKEY_USERS, s));
    EXPECT_EQ(std::wstring(s.settingBased), L"User");
}

TEST_F(QMRegTest, NoConsoleUserFailsEveryHkeyUsersRead)
{
    // From here on, asking for the console user's token fails as it would with nobody logged on.
    QMReg::setQueryUserTokenForTest(noUserToken);
    // The user's record exists, so the failed read below comes from the missing user and not from
    // a missing key.
    rawSetText(HKEY_CURRENT_USER, key(L"CurrentFunction\\Normal\\Button1"), L"Name", L"user's");
    LogMark mark;
    wchar_t sid[QMREG_KEY_CAPACITY] = L"stale";
    EXPECT_FALSE(reg.getCurrentUserSid(sid));
    // On failure the SID buffer is cleared, not left holding "stale".
    EXPECT_EQ(std::wstring(sid), L"");
    FuncData f;
    EXPECT_EQ(reg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, WT_NORMAL, 1, f), RecordRead::NotRead);
    EXPECT_EQ(f.Name, L"");
    QMSettings s;
    copyFixedText(s.settingBased, L"User");
    EXPECT_FALSE(reg.readQMSettings(HKEY_USERS, s));
    // "User" was cleared, so the settings are reset before the user lookup fails.
    EXPECT_EQ(std::wstring(s.settingBased), L"");
    EXPECT_EQ(s.themeMode, QM_UNSET);
    // The hook is reset before the log lines are counted, so a later test is not left without a
    // console user.
    QMReg::setQueryUserTokenForTest(nullptr);
    size_t noUser = 0;
    for (const std::wstring& l : mark.lines())
        if (l == L"QMReg::getCurrentUserSid fail UserName.GetLength() == 0, GetLastError=1008")
            ++noUser;
    // Three lookups fail: the direct one and one inside each of the two HKEY_USERS reads.
    EXPECT_EQ(noUser, 3u);
    // No read logged an HKEY line, so none got as far as opening a key.
    EXPECT_FALSE(mark.hasPrefix(L"QMReg::readBtnFuncData HKEY="));
}

TEST_F(QMRegTest, UsersRecordCountsOnlyWhenStoredAfterTheMachinesCopy)
{
    // Writes in order; 'u' the user's record (the console user's hive is this
    // process's HKEY_CURRENT_USER under Wine), 'm' the machine's.
    struct Case {
        const char* writes;
        bool newer;
    } cases[] = {
        {"", false}, {"u", true}, {"m", false}, {"um", false}, {"mu", true}, {"mum", false}, {"umu", true},
    };
    // Each case uses the next button, so keys written by earlier cases cannot sway its answer.
    DWORD button = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writes);
        // The user's key has the same path as the machine's, under the product key.
        std::wstring user = key(L"CurrentFunction\\Fn\\Button" + std::to_wstring(button));
        std::wstring last;
        HKEY lastRoot = nullptr;
        for (const char* w = c.writes; *w != '\0'; ++w) {
            if (lastRoot != nullptr) {
                // Waits until the clock has passed the last write's key time, so the next write
                // gets a strictly later time.
                ASSERT_TRUE(clockPast(lastRoot, last));
            }
            if (*w == 'u') {
                // Only Name is written, by hand, into the user's hive. Its text holds the write's
                // index so that each write changes it.
                ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, user, L"Name", L"user's " + std::to_wstring(w - c.writes)));
                lastRoot = HKEY_CURRENT_USER;
            } else {
                ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_FN, button,
                                                 sampleFunc(std::to_wstring(w - c.writes), 1)));
                lastRoot = HKEY_LOCAL_MACHINE;
            }
            last = user;
        }
        EXPECT_EQ(reg.userBtnFuncDataIsNewer(HKEY_USERS, WT_FN, button), c.newer);
        ++button;
    }
    // Equal times are the machine's copy of that very write: not newer.
    FILETIME t = {5, 7}, later = {6, 7};
    EXPECT_FALSE(QMReg::storedAfter(t, t));
    EXPECT_TRUE(QMReg::storedAfter(later, t));
    EXPECT_FALSE(QMReg::storedAfter(t, later));
    // A zero machine time means there is no copy, so any user's time is later.
    EXPECT_TRUE(QMReg::storedAfter(t, FILETIME()));
}

// Answers as Windows does when the key went away between open and write.
LONG failSecurityValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    // 1018 is ERROR_KEY_DELETED, the number the log line below expects.
    if (wcscmp(name, L"SecurityButtonProgramable") == 0)
        return ERROR_KEY_DELETED;
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

TEST_F(QMRegTest, SettingsWriteFailsWhenAnyValueFails)
{
    QMSettings s;
    copyFixedText(s.settingBased, L"User");
    s.securityButtonProgramable = 0;
    s.themeMode = 1;
    QMReg::setSetValueForTest(failSecurityValue);
    LogMark mark;
    bool written = reg.writeQMSettings(HKEY_LOCAL_MACHINE, s);
    // The hook is reset before the checks, so a failing check cannot leave it on for later tests.
    QMReg::setSetValueForTest(nullptr);
    EXPECT_FALSE(written);
    EXPECT_TRUE(mark.has(L"QMReg::writeQMSettings RegSetValueEx SecurityButtonProgramable fail, GetLastError:1018"));
    // The others are still written: the caller decides what a failed copy means.
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, key(L"Settings"), L"SettingBased"), L"User");
    // Without the failure the same write succeeds.
    EXPECT_TRUE(reg.writeQMSettings(HKEY_LOCAL_MACHINE, s));
}

// The service stores the machine's record while the screen or a refresh
// reads it: whatever a read takes whole is one of the records stored, never
// parts of two.
TEST_F(QMRegTest, ARecordTheServiceStoresWhileReadIsNeverTakenAsTwoMixed)
{
    // The two records differ in every stored value, so a mix of the two would show in any of them.
    const FuncData records[2] = {sampleFunc(L"Calculator", 6), sampleFunc(L"Volume", 11)};
    ASSERT_TRUE(reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 4, records[0]));
    std::atomic<bool> stop(false);
    std::atomic<long> rounds(0);
    std::thread writer([&] {
        // The writer uses its own QMReg, so the reader and the writer share no store object.
        QMReg own;
        ULONGLONG phase = GetTickCount64();
        // i starts at 1, so the first write switches to records[1] from the records[0] stored
        // before the thread starts.
        for (long i = 1; !stop.load(); ++i) {
            own.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 4, records[i % 2]);
            rounds.store(i);
            // About every 250 ms the writer pauses for 100 ms.
            if (GetTickCount64() - phase > 250) { // now and then a pause a read can take it in
                Sleep(100);
                phase = GetTickCount64();
            }
        }
    });
    // reads.race gets the writer's round count and both records. Its findings are in reads.mixed,
    // and reads.example is printed when a mix is found.
    RecordReads reads;
    ::testing::AssertionResult raced = reads.race(rounds, records, [&](FuncData& got) {
        DWORD unread = 0;
        return reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 4, got, &unread);
    });
    // The writer is stopped and joined before the checks, so it no longer writes while the results
    // are read.
    stop.store(true);
    writer.join();
    EXPECT_EQ(reads.mixed, 0) << "e.g. " << kh_test::utf8(reads.example);
    EXPECT_TRUE(raced);
}

namespace {

// The clock moved back by a day, for the rule that orders two hives' times.
FILETIME gTestNow = {};
// Clock hook for the store that always answers the fixed gTestNow.
void testClock(FILETIME* now)
{
    *now = gTestNow;
}

// FILETIME counts 100-ns ticks, so 1 ms is 10,000 ticks. A negative ms wraps through the unsigned
// sum and subtracts, so -1000 ms takes off 10,000,000 ticks.
FILETIME plusMs(const FILETIME& t, LONGLONG ms)
{
    ULARGE_INTEGER u;
    u.LowPart = t.dwLowDateTime;
    u.HighPart = t.dwHighDateTime;
    u.QuadPart += ms * 10000;
    FILETIME out = {u.LowPart, u.HighPart};
    return out;
}

// Moves the store's product key to a hive written ahead of the clock.
class ProductAhead {
public:
    // Points the store's product key at the hive's name for as long as the object lives.
    explicit ProductAhead(kh_test::HiveAheadOfClock& hive) : m_hive(hive)
    {
        QMReg::setProductKeyForTest(hive.name().c_str());
    }
    // Removes the hive's key from the current user's hive and resets the product key, even if a
    // check failed.
    ~ProductAhead()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, m_hive.name().c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, m_hive.name().c_str());
        QMReg::setProductKeyForTest(nullptr);
    }
    // Copies are not allowed, since a second destructor would reset the product key again.
    ProductAhead(const ProductAhead&) = delete;
    ProductAhead& operator=(const ProductAhead&) = delete;

private:
    kh_test::HiveAheadOfClock& m_hive;
};

// True only when t is strictly later than the real system clock.
bool isAhead(const FILETIME& t)
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return CompareFileTime(&t, &now) > 0;
}

} // namespace

// Which of a user's and the machine's times counts as later when either may
// lie ahead of the clock: one ahead orders only against another ahead, and
// a zero machine's time is no copy at all.
TEST(QMRegClockTest, TimesAheadOfTheClockOrderOnlyAmongThemselves)
{
    // Now is taken once, so every case's times are offsets from the same instant.
    GetSystemTimeAsFileTime(&gTestNow);
    QMReg::setClockForTest(testClock);
    // One day in milliseconds.
    const LONGLONG day = 86400000;
    struct Case {
        const char* name;
        LONGLONG user, machine; // ms from the clock; machine 0 with noMachine: none
        bool noMachine;
        bool newer;
    } cases[] = {
        {"both behind, the user's later", -1000, -2000, false, true},
        {"both behind, the user's earlier", -2000, -1000, false, false},
        {"both behind, the same time", -1000, -1000, false, false},
        {"the machine's ahead, a choice stored since the clock went back", -1000, day, false, false},
        {"the user's ahead, the machine's stamped since", day, -1000, false, false},
        {"both ahead, the user's later", day + 1000, day, false, true},
        {"both ahead, the user's earlier", day, day + 1000, false, false},
        {"no machine's copy, the user's ahead", day, 0, true, true},
        {"no machine's copy, the user's behind", -1000, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILETIME machine = c.noMachine ? FILETIME() : plusMs(gTestNow, c.machine);
        // storedAfter reads the hooked clock, which is what decides which times count as ahead.
        EXPECT_EQ(QMReg::storedAfter(plusMs(gTestNow, c.user), machine), c.newer);
    }
    // The real clock is restored, so later tests see true times.
    QMReg::setClockForTest(nullptr);
}

// A machine's record and settings last written a day ahead of the clock, as
// after the clock was set back: the record is read at once, whole, and the
// service's first look at either stamps it anew, so that a user's choice
// stored after that counts as the later one.
TEST(QMRegClockTest, AKeyWrittenAheadOfTheClockIsReadAtOnceAndAChoiceStoredSinceCounts)
{
    using H = kh_test::HiveAheadOfClock;
    const FuncData stored = sampleFunc(L"Calculator", 6);
    // The hive holds a whole current record for Button1 and two settings, written 86,400,000 ms
    // (one day) ahead of the clock.
    H hive(L"reg",
           {{L"CurrentFunction\\Normal\\Button1",
             {H::text(L"Name", stored.Name), H::number(L"FunctionCode", stored.FunctionCode),
              H::text(L"AppPath", stored.AppPath), H::text(L"AppParameter", stored.AppParameter)}},
            {L"Settings", {H::text(L"SettingBased", L"Device"), H::number(L"themeMode", 1)}}},
           86400000);
    ASSERT_TRUE(hive.loaded) << "a hive written ahead of the clock could not be loaded";
    ProductAhead product(hive);
    const std::wstring record = hive.name() + L"\\CurrentFunction\\Normal\\Button1";
    const std::wstring settings = hive.name() + L"\\Settings";
    // Confirms that the record's key time really lies ahead before the store touches it.
    ASSERT_TRUE(isAhead(kh_test::keyTime(HKEY_LOCAL_MACHINE, record)));
    QMReg reg;

    FuncData got;
    // unread starts at 99, so the 0 checked below comes from the read.
    DWORD unread = 99;
    FILETIME written = {};
    LogMark mark;
    ASSERT_EQ(reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, WT_NORMAL, 1, got, &unread, &written),
              RecordRead::Whole);
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(got.Name, stored.Name);
    EXPECT_EQ(got.FunctionCode, stored.FunctionCode);
    EXPECT_EQ(got.AppPath, stored.AppPath);
    EXPECT_EQ(got.AppParameter, stored.AppParameter);
    // written reports the key time as found, still ahead, not the new stamp.
    EXPECT_EQ(CompareFileTime(&written, &hive.written()), 0) << "the time as found answers the read";
    EXPECT_FALSE(mark.hasPrefix(L"QMReg::readBtnFuncData " + record + L" kept changing"));
    // After the read the key's time is no longer ahead: the read itself stamped it.
    EXPECT_FALSE(isAhead(kh_test::keyTime(HKEY_LOCAL_MACHINE, record))) << "not stamped anew";

    QMSettings s;
    FILETIME settingsWritten = {};
    // The null third argument is passed as the other reads pass it. settingsWritten receives the
    // settings key's time.
    ASSERT_TRUE(reg.readQMSettings(HKEY_LOCAL_MACHINE, s, nullptr, &settingsWritten));
    EXPECT_EQ(std::wstring(s.settingBased), L"Device");
    EXPECT_EQ(s.themeMode, 1u);
    EXPECT_FALSE(isAhead(kh_test::keyTime(HKEY_LOCAL_MACHINE, settings))) << "not stamped anew";

    // The user's choices stored now: later than the machine's as stamped anew.
    ASSERT_TRUE(kh_test::clockPast(HKEY_LOCAL_MACHINE, record));
    ASSERT_TRUE(kh_test::clockPast(HKEY_LOCAL_MACHINE, settings));
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, record, L"Name", L"the user's"));
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, settings, L"SettingBased", L"User"));
    // With the machine's record stamped anew, the user's choice stored after it counts as newer.
    EXPECT_TRUE(reg.userBtnFuncDataIsNewer(HKEY_USERS, WT_NORMAL, 1));
    FILETIME machineSettings = {};
    ASSERT_TRUE(reg.readQMSettings(HKEY_LOCAL_MACHINE, s, nullptr, &machineSettings));
    // The user's settings time is compared with the machine's time as this read reports it.
    EXPECT_TRUE(QMReg::storedAfter(kh_test::keyTime(HKEY_CURRENT_USER, settings), machineSettings));
}
