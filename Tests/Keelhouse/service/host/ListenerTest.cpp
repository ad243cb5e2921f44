// The configuration listener: its two events, what each one changes, and
// that a stop ends it promptly.
#include "RegistryClock.h"
#include "CCommunicateTunewell.h"
#include "GloabInit.h"
#include "ModelTestSupport.h"
#include "NamedObjectAs.h"
#include "NamedObjectTrust.h"
#include "QMReg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

using kh_test::clockPast;
using kh_test::keyTime;

using namespace kh_model_test;

namespace {

volatile LONG gRefreshes = 0;
// What the local-machine hive held when the refresh ran.
std::wstring gSettingSeenByRefresh;
std::wstring gSettingsKey;

void countRefresh()
{
    gSettingSeenByRefresh = rawText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased");
    InterlockedIncrement(&gRefreshes);
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRefreshes = 0;
        gSettingSeenByRefresh.clear();
        gSettingsKey = product.key() + L"\\Settings";
        std::wstring tag = std::to_wstring(GetCurrentProcessId());
        freshName = L"Global\\KhTestFresh_" + tag;
        settingName = L"Global\\KhTestSetting_" + tag;
    }
    bool setEvent(const std::wstring& name)
    {
        // What the configuration program may do with them: set them, no more.
        HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
        bool ok = h != nullptr && SetEvent(h);
        if (h)
            CloseHandle(h);
        return ok;
    }
    TestProductKey product{L"listener"};
    std::wstring freshName, settingName;
};

TEST_F(ListenerTest, RefreshEventRefreshesEachTimeItIsSet)
{
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    for (LONG n = 1; n <= 2; ++n) {
        ASSERT_TRUE(setEvent(freshName));
        EXPECT_TRUE(kh_test::waitFor([&] { return gRefreshes == n; }, 5000));
    }
    Sleep(300);
    EXPECT_EQ(gRefreshes, 2);
    listener.UnInit();
    EXPECT_FALSE(setEvent(freshName)) << "the service closed its event";
}

// Interactive users may set the two events and read whose they are, nothing
// else: their entry in each event's DACL holds exactly EVENT_MODIFY_STATE and
// READ_CONTROL, the system's full access, and nobody else has one. The
// system owns them, so the configuration program, opening them as it does,
// takes them for the service's.
TEST_F(ListenerTest, InteractiveUsersMayOnlySetTheEvents)
{
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    PSID interactive = nullptr, system = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"IU", &interactive));
    ASSERT_TRUE(ConvertStringSidToSidW(L"SY", &system));
    for (const std::wstring& name : {freshName, settingName}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        HANDLE h = OpenEventW(READ_CONTROL, FALSE, name.c_str());
        ASSERT_NE(h, nullptr);
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_NE(dacl, nullptr);
        ACCESS_MASK interactiveMask = 0, systemMask = 0;
        int others = 0;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            PSID sid = &ace->SidStart;
            if (EqualSid(sid, interactive))
                interactiveMask |= ace->Mask;
            else if (EqualSid(sid, system))
                systemMask |= ace->Mask;
            else
                ++others;
        }
        EXPECT_EQ(interactiveMask, static_cast<ACCESS_MASK>(EVENT_MODIFY_STATE | READ_CONTROL));
        EXPECT_EQ(systemMask, static_cast<ACCESS_MASK>(EVENT_ALL_ACCESS));
        EXPECT_EQ(others, 0);
        LocalFree(sd);
        CloseHandle(h);
        HANDLE program = OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, name.c_str());
        ASSERT_NE(program, nullptr) << GetLastError();
        std::wstring reason;
        EXPECT_TRUE(ownedBySystemOrAdministrators(program, &reason)) << kh_test::utf8(reason);
        CloseHandle(program);
    }
    LocalFree(interactive);
    LocalFree(system);
    listener.UnInit();
}

TEST_F(ListenerTest, SettingsEventCopiesTheUsersSettingsForTheNextStart)
{
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased", L"Device"));
    ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, gSettingsKey, L"SettingBased", L"User"));
    DWORD theme = 1;
    ASSERT_TRUE(rawSet(HKEY_CURRENT_USER, gSettingsKey, L"themeMode", REG_DWORD, &theme, sizeof theme));

    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    // Both, one right after the other: the refresh, set first, still sees
    // the old setting whether the listener wakes between them or not.
    ASSERT_TRUE(setEvent(freshName));
    ASSERT_TRUE(setEvent(settingName));
    // The theme is the last value the copy writes.
    EXPECT_TRUE(kh_test::waitFor(
        [&] {
            return rawText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased") == L"User" &&
                   rawValueExists(HKEY_LOCAL_MACHINE, gSettingsKey, L"themeMode");
        },
        5000));
    EXPECT_TRUE(kh_test::waitFor([&] { return gRefreshes == 1; }, 5000));
    EXPECT_EQ(gSettingSeenByRefresh, L"Device");
    DWORD stored = 0, bytes = sizeof stored;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, gSettingsKey.c_str(), L"themeMode", RRF_RT_REG_DWORD, nullptr, &stored,
                           &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, 1u);
    EXPECT_FALSE(rawValueExists(HKEY_LOCAL_MACHINE, gSettingsKey, L"SecurityButtonProgramable"))
        << "an unset value is not written";
}

TEST_F(ListenerTest, SettingsEventWithoutUserSettingsChangesNothing)
{
    ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased", L"Device"));
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    ASSERT_TRUE(setEvent(settingName));
    Sleep(500);
    EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased"), L"Device");
    EXPECT_EQ(gRefreshes, 0);
}

// What stood under an event's name before the listener came: a user's object
// (refused) or the service's own from before a restart, which only the
// system or the administrators can own (taken over).
struct FirstObject {
    const char* what;
    bool mutex;
    const wchar_t* sddl; // null: the creator's default security
    bool manualReset;
    bool set;
};

HANDLE createFirst(const FirstObject& o, const std::wstring& name)
{
    return o.mutex ? CreateMutexW(nullptr, FALSE, name.c_str())
                   : kh_test::createEventAs(o.sddl, name, o.manualReset, o.set);
}

size_t linesStartingWith(const LogMark& mark, const std::wstring& prefix)
{
    size_t n = 0;
    for (const std::wstring& l : mark.lines())
        n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

// The console user's token as the registry store asks for it: the test's
// own (Wine's one user is an administrator), or a copy in which the
// Administrators group only denies, as a standard user's.
bool& gStandardUser = kh_test::standardConsoleUser();

// Whose assignments count and the Security button's rule hold for every
// user: only an administrator's settings change them; the theme is anyone's.
// The Security rule copied holds for the running service at once; the basis
// and the theme only from its next start.
TEST_F(ListenerTest, SettingsEventTakesTheMachineWideRulesOnlyFromAnAdministrator)
{
    struct Case {
        const char* what;
        bool standard;
        DWORD own; // the user's "SecurityButtonProgramable"
        const wchar_t* based;
        DWORD security; // the machine's afterwards, and the running service's
        size_t lines;
    } cases[] = {
        {"a standard user", true, 1, L"Device", 0, 1},
        {"an administrator", false, 1, L"User", 1, 0},
        {"an administrator's value out of range", false, 7, L"User", 0, 0},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    const QMSettings before = gQMSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gStandardUser = c.standard;
        copyFixedText(gQMSettings.settingBased, L"Device");
        gQMSettings.securityButtonProgramable = 0;
        gQMSettings.themeMode = 0;
        DWORD zero = 0, one = 1;
        ASSERT_TRUE(rawSetText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased", L"Device"));
        ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, gSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &zero, 4));
        ASSERT_TRUE(rawSet(HKEY_LOCAL_MACHINE, gSettingsKey, L"themeMode", REG_DWORD, &zero, 4));
        // The user stores after that (anew: the same values again would not
        // mark the key under Wine).
        ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, gSettingsKey));
        RegDeleteTreeW(HKEY_CURRENT_USER, gSettingsKey.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, gSettingsKey.c_str());
        ASSERT_TRUE(rawSetText(HKEY_CURRENT_USER, gSettingsKey, L"SettingBased", L"User"));
        ASSERT_TRUE(rawSet(HKEY_CURRENT_USER, gSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &c.own, 4));
        ASSERT_TRUE(rawSet(HKEY_CURRENT_USER, gSettingsKey, L"themeMode", REG_DWORD, &one, 4));
        LogMark mark;
        CCommunicateTunewell listener(countRefresh, freshName, settingName);
        ASSERT_TRUE(listener.Init());
        ASSERT_TRUE(setEvent(settingName));
        DWORD theme = 0, security = 0, bytes = 4;
        EXPECT_TRUE(kh_test::waitFor([&] {
            bytes = 4;
            return RegGetValueW(HKEY_LOCAL_MACHINE, gSettingsKey.c_str(), L"themeMode", RRF_RT_REG_DWORD, nullptr,
                                &theme, &bytes) == ERROR_SUCCESS &&
                   theme == 1;
        }, 5000)) << "the theme is copied for anyone";
        listener.UnInit();
        EXPECT_EQ(rawText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased"), c.based);
        bytes = 4;
        EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, gSettingsKey.c_str(), L"SecurityButtonProgramable",
                               RRF_RT_REG_DWORD, nullptr, &security, &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(security, c.security);
        EXPECT_EQ(linesStartingWith(mark, L"CCommunicateTunewell::updateSettings the console user is not an "
                                          L"administrator, SettingBased and SecurityButtonProgramable left out"),
                  c.lines);
        EXPECT_EQ(securityButtonProgramableNow(), c.security);
        EXPECT_STREQ(gQMSettings.settingBased, L"Device");
        EXPECT_EQ(gQMSettings.themeMode, 0u);
    }
    gQMSettings = before;
    QMReg::setQueryUserTokenForTest(nullptr);
}

volatile LONG gSecurityChanges = 0;

void countSecurityChange()
{
    InterlockedIncrement(&gSecurityChanges);
}

LONG failSecurityValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    if (wcscmp(name, L"SecurityButtonProgramable") == 0)
        return ERROR_KEY_DELETED;
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

// The event can be set by anyone at any time: it copies only what the user
// stored after the machine's settings were last written, and a Security
// value put in force asks for the assignments to be judged again only when
// it changed. A copy that could not be written puts nothing in force.
TEST_F(ListenerTest, SettingsEventCopiesOnlyANewerChoiceAndJudgesAgainOnChange)
{
    struct Case {
        const char* what;
        bool userFirst;    // the user stored before the machine's were written
        DWORD own;         // the user's "SecurityButtonProgramable"
        bool failingWrite; // the machine's Security value cannot be written
        DWORD security;    // in force afterwards (it was 0)
        LONG judged;       // the assignments judged again
        const wchar_t* line;
    } cases[] = {
        {"an older choice set again", true, 1, false, 0, 0,
         L"CCommunicateTunewell::updateSettings the user's settings were stored before the machine's were last "
         L"written, nothing copied"},
        {"a newer choice that changes the setting", false, 1, false, 1, 1,
         L"CCommunicateTunewell::updateSettings SecurityButtonProgramable=1 in force"},
        {"a newer choice of the setting in force", false, 0, false, 0, 0,
         L"CCommunicateTunewell::updateSettings SecurityButtonProgramable=0 in force"},
        {"a newer choice whose copy fails", false, 1, true, 0, 0,
         L"CCommunicateTunewell::updateSettings writeQMSettings fail, nothing put in force"},
    };
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    gStandardUser = false;
    const QMSettings before = gQMSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSecurityChanges = 0;
        gQMSettings.securityButtonProgramable = 0;
        RegDeleteTreeW(HKEY_CURRENT_USER, gSettingsKey.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, gSettingsKey.c_str());
        DWORD zero = 0;
        auto storeOwn = [&] {
            return rawSetText(HKEY_CURRENT_USER, gSettingsKey, L"SettingBased", L"Device") &&
                   rawSet(HKEY_CURRENT_USER, gSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &c.own, 4);
        };
        // Another administrator's choice reached the machine's copy.
        auto storeMachine = [&] {
            return rawSet(HKEY_LOCAL_MACHINE, gSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &c.own, 4) &&
                   rawSet(HKEY_LOCAL_MACHINE, gSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &zero, 4);
        };
        if (c.userFirst) {
            ASSERT_TRUE(storeOwn());
            ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, gSettingsKey));
            ASSERT_TRUE(storeMachine());
        } else {
            ASSERT_TRUE(storeMachine());
            ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, gSettingsKey));
            ASSERT_TRUE(storeOwn());
        }
        if (c.failingWrite)
            QMReg::setSetValueForTest(failSecurityValue);
        LogMark mark;
        CCommunicateTunewell listener(countRefresh, freshName, settingName, countSecurityChange);
        ASSERT_TRUE(listener.Init());
        ASSERT_TRUE(setEvent(settingName));
        bool seen = kh_test::waitFor([&] { return mark.has(c.line); }, 5000);
        listener.UnInit();
        QMReg::setSetValueForTest(nullptr);
        EXPECT_TRUE(seen) << "waited for the line: " << kh_test::utf8(c.line);
        DWORD machine = 7, bytes = 4;
        RegGetValueW(HKEY_LOCAL_MACHINE, gSettingsKey.c_str(), L"SecurityButtonProgramable", RRF_RT_REG_DWORD,
                     nullptr, &machine, &bytes);
        EXPECT_EQ(machine, c.failingWrite ? 0u : c.security);
        EXPECT_EQ(securityButtonProgramableNow(), c.security);
        EXPECT_EQ(gSecurityChanges, c.judged);
        // Said in force only where it was copied.
        EXPECT_EQ(linesStartingWith(mark, L"CCommunicateTunewell::updateSettings SecurityButtonProgramable="),
                  c.userFirst || c.failingWrite ? 0u : 1u);
    }
    gQMSettings = before;
    QMReg::setQueryUserTokenForTest(nullptr);
}

TEST_F(ListenerTest, AnObjectAUserCreatedFirstUnderEitherNameIsRefused)
{
    const FirstObject attacks[] = {
        {"a mutex", true, nullptr, false, false},
        {"a manual-reset event left set, open to everyone", false, kh_test::kUserOwnedOpen, true, true},
        {"an event with the user's default security", false, nullptr, false, false},
        {"an event owned by another user", false, L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", false, true},
        {"an event that shuts the service out", false, L"D:(A;;GA;;;SY)", false, false},
    };
    for (const FirstObject& attack : attacks) {
        for (bool refreshName : {true, false}) {
            const std::wstring& taken = refreshName ? freshName : settingName;
            SCOPED_TRACE(std::string(attack.what) + (refreshName ? " as the refresh event" : " as the settings event"));
            kh_test::OwnedHandle first(createFirst(attack, taken));
            ASSERT_NE(first.get(), nullptr);
            LogMark mark;
            {
                CCommunicateTunewell listener(countRefresh, freshName, settingName);
                EXPECT_FALSE(listener.Init());
                EXPECT_EQ(linesStartingWith(mark, L"Named object refused " + taken + L": "), 1u)
                    << "one line names the object";
                if (!attack.mutex)
                    SetEvent(first.get());
            }
            EXPECT_EQ(gRefreshes, 0);
        }
    }
}

// Wine lets a test give an object any owner; on Windows only the system or
// an administrator could have made these: the service's own events, kept
// alive by the configuration program while the service restarted.
TEST_F(ListenerTest, TheServicesOwnEventsFromBeforeARestartAreTakenOver)
{
    const FirstObject own[] = {
        {"owned by the system", false, L"O:SYD:(A;;GA;;;WD)", false, false},
        {"owned by the administrators", false, L"O:BAD:(A;;GA;;;WD)", false, false},
    };
    for (const FirstObject& o : own) {
        SCOPED_TRACE(o.what);
        gRefreshes = 0;
        kh_test::OwnedHandle fresh(createFirst(o, freshName));
        kh_test::OwnedHandle setting(createFirst(o, settingName));
        ASSERT_NE(fresh.get(), nullptr);
        ASSERT_NE(setting.get(), nullptr);
        CCommunicateTunewell listener(countRefresh, freshName, settingName);
        ASSERT_TRUE(listener.Init());
        ASSERT_TRUE(setEvent(freshName));
        EXPECT_TRUE(kh_test::waitFor([&] { return gRefreshes == 1; }, 5000));
        listener.UnInit();
    }
}

class ListenerBurstTest : public ListenerTest {
protected:
    // Sets the settings event and waits for its copy: signals are handled in
    // order, so every refresh due before it has run by then.
    bool settingsCopied()
    {
        if (!rawSetText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased", L"Device") ||
            !rawSetText(HKEY_CURRENT_USER, gSettingsKey, L"SettingBased", L"User") || !setEvent(settingName))
            return false;
        return kh_test::waitFor(
            [&] { return rawText(HKEY_LOCAL_MACHINE, gSettingsKey, L"SettingBased") == L"User"; }, 10000);
    }
};

// A trusted event that is manual-reset and left set must not wake the
// listener again and again.
TEST_F(ListenerBurstTest, AnEventLeftSetRefreshesOnce)
{
    const FirstObject stale = {"manual reset, set", false, L"O:SYD:(A;;GA;;;WD)", true, true};
    kh_test::OwnedHandle fresh(createFirst(stale, freshName));
    ASSERT_NE(fresh.get(), nullptr);
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    ASSERT_TRUE(kh_test::waitFor([&] { return gRefreshes >= 1; }, 5000));
    ASSERT_TRUE(settingsCopied());
    EXPECT_EQ(gRefreshes, 1);
    listener.UnInit();
}

// Signals a few milliseconds apart, longer in all than one refresh takes,
// are one burst: one refresh after it (two if one lands during it).
TEST_F(ListenerBurstTest, ABurstOfSignalsGivesOneRefreshAfterIt)
{
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(setEvent(freshName));
        Sleep(5);
    }
    ASSERT_TRUE(kh_test::waitFor([&] { return gRefreshes >= 1; }, 5000));
    ASSERT_TRUE(settingsCopied());
    EXPECT_LE(gRefreshes, 2);
    listener.UnInit();
}

TEST_F(ListenerTest, StopEndsTheIdleThreadPromptlyAndIsSafeTwice)
{
    CCommunicateTunewell listener(countRefresh, freshName, settingName);
    ASSERT_TRUE(listener.Init());
    ULONGLONG start = GetTickCount64();
    listener.UnInit();
    EXPECT_LT(GetTickCount64() - start, 3000u);
    listener.UnInit();
    // A name that cannot be created fails Init and leaves nothing behind.
    CCommunicateTunewell broken(countRefresh, freshName, L"Global\\bad\\name\\x");
    EXPECT_FALSE(broken.Init());
    broken.UnInit();
}

} // namespace
