// The tray icon, its menu and the two dialogs it opens, driven from a second
// thread while this one runs them.
#include "CAboutDlg1.h"
#include "CCommunicateKeelhouse.h"
#include "CDialogSettings.h"
#include "CQMXml.h"
#include "CTunewellApp.h"
#include "CTunewellDlg.h"
#include "DisplayOrientation.h"
#include "QMVersion.h"
#include "TunewellGlobals.h"
#include "resource.h"

#include "ConfigTestSupport.h"
#include "CutRecord.h"
#include "MainDialogRun.h"
#include "MainDialogSupport.h"
#include "ScreenDriving.h"
#include "TestSupport.h"
#include "ToolRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A top-level dialog of this process with TITLE, once shown (its controls
// and WM_INITDIALOG come before); FindWindow sends nothing to the thread
// that owns it.
HWND waitDialog(const wchar_t* title, DWORD ms)
{
    HWND h = nullptr;
    kh_test::waitFor([&] { return (h = FindWindowW(L"#32770", title)) != nullptr && IsWindowVisible(h); }, ms);
    return h && IsWindowVisible(h) ? h : nullptr;
}

// Closes a message box with BUTTON; its text, or "" when none came.
std::wstring answerBox(const wchar_t* title, int button, DWORD ms)
{
    HWND box = waitDialog(title, ms);
    if (!box)
        return std::wstring();
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    PostMessageW(box, WM_COMMAND, button, 0);
    kh_test::waitFor([&] { return !IsWindow(box); }, 5000);
    return text;
}

class Product : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMReg::setProductKeyForTest(L"Software\\Workhaven\\QuillmarkTrayTest");
        clear();
        ASSERT_TRUE(events.ok());
        ASSERT_TRUE(CCommunicateKeelhouse::getInstance().init());
    }
    void TearDown() override
    {
        CCommunicateKeelhouse::getInstance().close();
        clear();
        QMReg::setServiceRunsForTest(nullptr);
        QMReg::setProductKeyForTest(nullptr);
    }
    static void clear()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, QMReg::productKey());
        RegDeleteTreeW(HKEY_CURRENT_USER, QMReg::productKey());
        RegDeleteKeyW(HKEY_CURRENT_USER, QMReg::productKey());
    }
    cfg_test::ServiceEvents events;
};

std::wstring settingsKey()
{
    return std::wstring(QMReg::productKey()) + L"\\Settings";
}

// A stored setting of the current user: the text, the number, or "-" when
// the value is not there.
std::wstring userValue(const wchar_t* name)
{
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, settingsKey().c_str(), name, RRF_RT_ANY, &type, text, &size) != ERROR_SUCCESS)
        return L"-";
    if (type == REG_DWORD) {
        DWORD v = 0;
        memcpy(&v, text, sizeof v);
        return std::to_wstring(v);
    }
    return text;
}

UINT gExitFlags = 0;
DWORD gExitReason = 0;
int gExitCalls = 0;
BOOL recordExit(UINT flags, DWORD reason)
{
    gExitFlags = flags;
    gExitReason = reason;
    ++gExitCalls;
    return TRUE;
}

using SettingsDialog = Product;

TEST_F(SettingsDialog, ShowsStoresSignalsAndOffersARestartOnlyForTheBasis)
{
    const DWORD U = QM_UNSET;
    struct Case {
        const char* name;
        const wchar_t* storedBased; // null: no stored settings at all
        DWORD storedSecurity, storedTheme, programWideSecurity;
        bool writable;
        // Radios checked (1) or disabled (2) at start, in the order Device,
        // User, Programable, Non-Programable, Dark, Light.
        int start[6];
        int chooseBasis, chooseTheme; // radio ids, 0 for none
        int restartAnswer;            // 0: no question expected
        const wchar_t *based, *security, *theme; // stored for the user afterwards
        bool event, endsDialog;
    } cases[] = {
        {"unchanged", L"Device", 1, 0, U, true, {1, 0, 1, 0, 1, 0}, 0, 0, 0, L"-", L"-", L"-", false, true},
        {"theme only", L"Device", 1, 0, U, true, {1, 0, 1, 0, 1, 0}, 0, IDC_SETTINGS_LIGHT, 0, L"-", L"-", L"1",
         true, true},
        {"basis, No", L"Device", 1, 0, U, true, {1, 0, 1, 0, 1, 0}, IDC_SETTINGS_USER_BASED, 0, IDNO, L"User", L"-",
         L"-", true, true},
        {"basis, Yes", L"Device", 0, 1, U, true, {1, 0, 0, 1, 0, 1}, IDC_SETTINGS_USER_BASED, 0, IDYES, L"User",
         L"-", L"-", true, true},
        {"security unknown", L"User", U, U, U, true, {0, 1, 2, 2, 1, 0}, 0, IDC_SETTINGS_LIGHT, 0, L"-", L"-", L"1",
         true, true},
        {"security from the program", L"User", U, 1, 0, true, {0, 1, 0, 1, 0, 1}, 0, IDC_SETTINGS_DARK, 0, L"-",
         L"-", L"0", true, true},
        {"unreadable", nullptr, 0, 0, U, true, {0, 0, 0, 0, 0, 0}, 0, IDC_SETTINGS_LIGHT, 0, L"-", L"-", L"1", true,
         true},
        {"write fails", L"Device", 1, 0, U, false, {1, 0, 1, 0, 1, 0}, 0, IDC_SETTINGS_LIGHT, 0, L"-", L"-", L"-",
         false, false},
    };
    const int radios[6] = {IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED,  IDC_SETTINGS_PROGRAMABLE,
                           IDC_SETTINGS_NON_PROGRAMABLE, IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT};
    CDialogSettings::setExitWindowsForTest(&recordExit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.storedBased) {
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            cfg_test::setText(h, L"SettingBased", c.storedBased);
            if (c.storedSecurity != U)
                RegSetValueExW(h, L"SecurityButtonProgramable", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&c.storedSecurity), 4);
            if (c.storedTheme != U)
                RegSetValueExW(h, L"themeMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.storedTheme), 4);
            RegCloseKey(h);
        }
        if (!c.writable) {
            // Under a volatile key no lasting key can be made.
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, QMReg::productKey(), 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(h);
        }
        gQMSettings.securityButtonProgramable = c.programWideSecurity;
        gQMSettings.themeMode = 0;
        gExitCalls = 0;
        ResetEvent(events.update);

        struct {
            bool opened = false, stayedOpen = false;
            int start[6] = {};
            std::wstring restartText, errorText;
        } r;
        CDialogSettings dialog;
        std::thread driver([&] {
            HWND dlg = waitDialog(L"Settings", 5000);
            if (!(r.opened = dlg != nullptr))
                return;
            for (int i = 0; i < 6; ++i) {
                HWND radio = GetDlgItem(dlg, radios[i]);
                r.start[i] = !IsWindowEnabled(radio) ? 2 : IsDlgButtonChecked(dlg, radios[i]) == BST_CHECKED ? 1 : 0;
            }
            if (c.chooseBasis)
                CheckRadioButton(dlg, IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED, c.chooseBasis);
            if (c.chooseTheme)
                CheckRadioButton(dlg, IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT, c.chooseTheme);
            PostMessageW(dlg, WM_COMMAND, IDOK, 0);
            if (c.restartAnswer)
                r.restartText = answerBox(L"Restart Computer", c.restartAnswer, 5000);
            if (!c.writable) {
                r.errorText = answerBox(L"Quillmark", IDOK, 5000);
                Sleep(200);
                r.stayedOpen = IsWindow(dlg) != FALSE;
                PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
            }
            // Ends it should it wrongly stay (an unexpected question, say).
            if (!kh_test::waitFor([&] { return !IsWindow(dlg); }, 3000))
                PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        INT_PTR result = dialog.doModal(nullptr);
        driver.join();

        ASSERT_TRUE(r.opened);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(r.start[i], c.start[i]) << "radio " << i;
        EXPECT_EQ(result, c.endsDialog ? IDOK : IDCANCEL);
        EXPECT_EQ(userValue(L"SettingBased"), c.based);
        EXPECT_EQ(userValue(L"SecurityButtonProgramable"), c.security);
        EXPECT_EQ(userValue(L"themeMode"), c.theme);
        EXPECT_EQ(WaitForSingleObject(events.update, 0) == WAIT_OBJECT_0, c.event);
        if (c.restartAnswer) {
            EXPECT_EQ(r.restartText, L"The setting needs to restart the computer. Restart now?");
        }
        EXPECT_EQ(gExitCalls, c.restartAnswer == IDYES ? 1 : 0);
        if (c.restartAnswer == IDYES) {
            EXPECT_EQ(gExitFlags, static_cast<UINT>(EWX_REBOOT)); // never EWX_FORCE
            EXPECT_EQ(gExitReason, 0x80040004u);
        }
        if (!c.writable) {
            EXPECT_EQ(r.errorText, L"The settings could not be saved. Please try again.");
            EXPECT_TRUE(r.stayedOpen);
            EXPECT_EQ(gQMSettings.themeMode, 0u);
        }
    }
    CDialogSettings::setExitWindowsForTest(nullptr);
}

const int kSettingsRadios[6] = {IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED,  IDC_SETTINGS_PROGRAMABLE,
                                IDC_SETTINGS_NON_PROGRAMABLE, IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT};
enum { CHECKED = 1, DISABLED = 2 };

// Stores the machine's copy of the settings, as the service does.
void storeMachineSettings(const wchar_t* based, DWORD security, DWORD theme)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    cfg_test::setText(h, L"SettingBased", based);
    RegSetValueExW(h, L"SecurityButtonProgramable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&security), 4);
    RegSetValueExW(h, L"themeMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&theme), 4);
    RegCloseKey(h);
}

ULONGLONG lastWritten(HKEY root)
{
    HKEY h = nullptr;
    FILETIME t = {};
    if (RegOpenKeyExW(root, settingsKey().c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &t);
    RegCloseKey(h);
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// One Settings as a user meets it: how each radio opened (CHECKED,
// DISABLED), the lines under the machine-wide settings, then the radios in
// CHOOSE checked (a disabled one too, as if a click reached it), UNDER run
// (what others do while it is open), OK, and a restart question answered No.
struct SettingsRun {
    bool opened = false, ended = false;
    int start[6] = {};
    std::wstring note;                // "" while hidden
    std::wstring modelNote;           // the line on the Security pair, "" while hidden
    std::vector<std::string> crowded; // controls a shown line overlaps or that leave the dialog
    std::wstring question;            // the restart question, "" when none came
    std::string left;                 // the windows left open when it did not end
};

SettingsRun runSettings(std::vector<int> choose, std::function<void()> under = nullptr)
{
    SettingsRun r;
    CDialogSettings dialog;
    const DWORD uiThread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dlg = waitDialog(L"Settings", 5000);
        if (!(r.opened = dlg != nullptr)) {
            r.left = cfg_test::threadWindows(uiThread);
            return;
        }
        for (int i = 0; i < 6; ++i)
            r.start[i] = (IsDlgButtonChecked(dlg, kSettingsRadios[i]) == BST_CHECKED ? CHECKED : 0) |
                         (IsWindowEnabled(GetDlgItem(dlg, kSettingsRadios[i])) ? 0 : DISABLED);
        for (auto line : {std::make_pair(IDC_SETTINGS_ADMINISTRATOR_ONLY, &r.note),
                          std::make_pair(IDC_SETTINGS_NO_SECURITY_BUTTON, &r.modelNote)}) {
            HWND note = GetDlgItem(dlg, line.first);
            if (!note || !IsWindowVisible(note))
                continue;
            *line.second = cfg_test::ownText(note);
            RECT client = {}, noteRect = {};
            GetClientRect(dlg, &client);
            GetWindowRect(note, &noteRect);
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&noteRect), 2);
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                RECT rc = {}, both = {};
                GetWindowRect(c, &rc);
                MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
                bool outside = rc.left < 0 || rc.top < 0 || rc.right > client.right || rc.bottom > client.bottom;
                if (outside || (c != note && IntersectRect(&both, &rc, &noteRect)))
                    r.crowded.push_back(kh_test::utf8(cfg_test::ownText(c).c_str()) + " (beside \"" +
                                        kh_test::utf8(line.second->c_str()) + "\")");
            }
        }
        for (int id : choose) {
            int first = id <= IDC_SETTINGS_USER_BASED        ? IDC_SETTINGS_DEVICE_BASED
                        : id <= IDC_SETTINGS_NON_PROGRAMABLE ? IDC_SETTINGS_PROGRAMABLE
                                                             : IDC_SETTINGS_DARK;
            CheckRadioButton(dlg, first, first + 1, id);
        }
        if (under)
            under();
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        HWND box = nullptr;
        kh_test::waitFor([&] { return !IsWindow(dlg) || (box = waitDialog(L"Restart Computer", 0)) != nullptr; },
                         5000);
        if (box)
            r.question = answerBox(L"Restart Computer", IDNO, 5000);
        if (!(r.ended = kh_test::waitFor([&] { return !IsWindow(dlg); }, 5000))) {
            r.left = cfg_test::threadWindows(uiThread);
            PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        }
    });
    dialog.doModal(nullptr);
    driver.join();
    return r;
}

void expectStart(const SettingsRun& r, const int (&start)[6])
{
    ASSERT_TRUE(r.opened) << "no Settings among:" << r.left;
    EXPECT_TRUE(r.ended) << "Settings still open among:" << r.left;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.start[i], start[i]) << "radio " << kSettingsRadios[i];
}

// The console user for the dialog: an administrator or not.
class SettingsUser : public Product {
protected:
    void SetUp() override
    {
        Product::SetUp();
        QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
        gQMSettings.securityButtonProgramable = QM_UNSET;
        gQMSettings.themeMode = 0;
    }
    void TearDown() override
    {
        kh_test::standardConsoleUser() = false;
        QMReg::setQueryUserTokenForTest(nullptr);
        Product::TearDown();
    }
};

const wchar_t kTheRestartQuestion[] = L"The setting needs to restart the computer. Restart now?";

// The service copies a user's choice into the machine's copy a moment after
// OK. Settings opened before it did shows that choice, and a choice back to
// what the machine's copy still holds is stored.
TEST_F(SettingsUser, ReopenedAtOnceShowsTheChoiceJustMadeAndStoresTheNext)
{
    const int C = CHECKED;
    storeMachineSettings(L"Device", 1, 0);

    SettingsRun first = runSettings({IDC_SETTINGS_USER_BASED, IDC_SETTINGS_LIGHT});
    expectStart(first, {C, 0, C, 0, C, 0});
    EXPECT_EQ(first.question, kTheRestartQuestion);
    EXPECT_EQ(userValue(L"SettingBased"), L"User");
    EXPECT_EQ(userValue(L"themeMode"), L"1");
    EXPECT_EQ(WaitForSingleObject(events.update, 0), WAIT_OBJECT_0);
    EXPECT_EQ(gQMSettings.themeMode, 1u);

    // Not copied yet: the machine's copy still says Device and Dark.
    SettingsRun second = runSettings({IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_DARK});
    expectStart(second, {0, C, C, 0, 0, C});
    EXPECT_EQ(second.question, L"") << "the service still has Device";
    EXPECT_EQ(userValue(L"SettingBased"), L"Device");
    EXPECT_EQ(userValue(L"themeMode"), L"0");
    EXPECT_EQ(WaitForSingleObject(events.update, 0), WAIT_OBJECT_0);
    EXPECT_EQ(gQMSettings.themeMode, 0u);

    SettingsRun third = runSettings({});
    expectStart(third, {C, 0, C, 0, C, 0});

    // Another administrator's choice reaches the machine's copy after this
    // user's: that one is shown, and a theme change stores the theme alone.
    ASSERT_TRUE(kh_test::waitFor(
        [] {
            storeMachineSettings(L"User", 0, 1);
            return lastWritten(HKEY_LOCAL_MACHINE) > lastWritten(HKEY_CURRENT_USER);
        },
        5000));
    SettingsRun fourth = runSettings({IDC_SETTINGS_DARK});
    expectStart(fourth, {0, C, 0, C, 0, C});
    EXPECT_EQ(fourth.question, L"");
    EXPECT_EQ(userValue(L"SettingBased"), L"-");
    EXPECT_EQ(userValue(L"SecurityButtonProgramable"), L"-");
    EXPECT_EQ(userValue(L"themeMode"), L"0");
}

// The service takes "SettingBased" and "SecurityButtonProgramable" only from
// an administrator: anyone else sees the machine's and cannot change them,
// even with a radio checked behind the dialog's back, and is asked about no
// restart. The theme is anyone's.
TEST_F(SettingsUser, OnlyAnAdministratorChangesTheMachineWideSettings)
{
    const int C = CHECKED, D = DISABLED;
    struct Case {
        const char* name;
        bool standard;
        bool ownStored; // this user's own values, stored after the machine's: User, 0, Light
        int start[6];
        const wchar_t* note;
        bool question;
        const wchar_t *based, *security, *theme; // the user's own afterwards
        DWORD programWideSecurity;
    } cases[] = {
        {"administrator", false, false, {C, 0, C, 0, C, 0}, L"", true, L"User", L"0", L"1", 0},
        {"standard user", true, false, {C | D, D, C | D, D, C, 0}, L"Only administrators can change these settings.",
         false, L"-", L"-", L"1", 1},
        {"standard user whose own were never copied", true, true, {C | D, D, C | D, D, 0, C},
         L"Only administrators can change these settings.", false, L"-", L"-", L"1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        storeMachineSettings(L"Device", 1, 0);
        if (c.ownStored) {
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settingsKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            cfg_test::setText(h, L"SettingBased", L"User");
            DWORD zero = 0, one = 1;
            RegSetValueExW(h, L"SecurityButtonProgramable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
            RegSetValueExW(h, L"themeMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
            RegCloseKey(h);
        }
        kh_test::standardConsoleUser() = c.standard;
        gQMSettings.securityButtonProgramable = 1;
        gQMSettings.themeMode = 0;
        ResetEvent(events.update);

        SettingsRun r = runSettings({IDC_SETTINGS_USER_BASED, IDC_SETTINGS_NON_PROGRAMABLE, IDC_SETTINGS_LIGHT});
        expectStart(r, c.start);
        EXPECT_EQ(r.note, c.note);
        for (const std::string& name : r.crowded)
            ADD_FAILURE() << "crowded by the line or outside the dialog: " << name;
        EXPECT_EQ(r.question, c.question ? kTheRestartQuestion : L"");
        EXPECT_EQ(userValue(L"SettingBased"), c.based);
        EXPECT_EQ(userValue(L"SecurityButtonProgramable"), c.security);
        EXPECT_EQ(userValue(L"themeMode"), c.theme);
        EXPECT_EQ(WaitForSingleObject(events.update, 0), WAIT_OBJECT_0);
        EXPECT_EQ(gQMSettings.securityButtonProgramable, c.programWideSecurity);
        EXPECT_EQ(gQMSettings.themeMode, 1u);
    }
}

// A value of the machine's copy as anything may have stored it: TYPE REG_SZ
// (TEXT) or REG_DWORD (NUMBER), 0 for none.
struct Raw {
    DWORD type;
    const wchar_t* text;
    DWORD number;
};

void storeMachineValue(const wchar_t* name, const Raw& v)
{
    if (v.type == REG_DWORD) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), name, REG_DWORD, &v.number, 4),
                  ERROR_SUCCESS);
    } else if (v.type == REG_SZ) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), name, REG_SZ, v.text,
                                  static_cast<DWORD>((wcslen(v.text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
}

// The service reads any "SettingBased" but "User" as Device, a
// "SecurityButtonProgramable" other than 0 and 1 as unset, and the screen
// draws any theme but 1 dark: Settings shows them so, and only a radio the
// user changed is stored.
TEST_F(SettingsUser, StoredValuesAreShownAsTheServiceReadsThemAndAPlainOkStoresNothing)
{
    const int C = CHECKED;
    const Raw device = {REG_SZ, L"Device", 0}, one = {REG_DWORD, nullptr, 1}, zero = {REG_DWORD, nullptr, 0};
    struct Case {
        const char* name;
        Raw based, security, theme;
        DWORD programWideSecurity, programWideTheme; // as the screen's start made them
        std::vector<int> choose;
        int start[6];
        bool question;
        const wchar_t *storedBased, *storedSecurity, *storedTheme; // the user's own afterwards
    } cases[] = {
        {"basis \"device\"", {REG_SZ, L"device", 0}, one, zero, 1, 0, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"basis \"Bogus\"", {REG_SZ, L"Bogus", 0}, one, zero, 1, 0, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"basis empty", {REG_SZ, L"", 0}, one, zero, 1, 0, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"basis a number", one, one, zero, 1, 0, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"theme the text \"1\"", device, one, {REG_SZ, L"1", 0}, 1, 0, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"theme 7", device, one, {REG_DWORD, nullptr, 7}, 1, 7, {}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
        {"security 7", device, {REG_DWORD, nullptr, 7}, zero, 0, 0, {}, {C, 0, 0, C, C, 0}, false, L"-", L"-", L"-"},
        {"theme 7, Light chosen", device, one, {REG_DWORD, nullptr, 7}, 1, 7, {IDC_SETTINGS_LIGHT},
         {C, 0, C, 0, C, 0}, false, L"-", L"-", L"1"},
        {"basis \"device\", User chosen", {REG_SZ, L"device", 0}, one, zero, 1, 0, {IDC_SETTINGS_USER_BASED},
         {C, 0, C, 0, C, 0}, true, L"User", L"-", L"-"},
        {"basis \"Bogus\", Device chosen again", {REG_SZ, L"Bogus", 0}, one, zero, 1, 0,
         {IDC_SETTINGS_USER_BASED, IDC_SETTINGS_DEVICE_BASED}, {C, 0, C, 0, C, 0}, false, L"-", L"-", L"-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        storeMachineValue(L"SettingBased", c.based);
        storeMachineValue(L"SecurityButtonProgramable", c.security);
        storeMachineValue(L"themeMode", c.theme);
        gQMSettings.securityButtonProgramable = c.programWideSecurity;
        gQMSettings.themeMode = c.programWideTheme;
        ResetEvent(events.update);

        SettingsRun r = runSettings(c.choose);
        expectStart(r, c.start);
        EXPECT_EQ(r.question, c.question ? kTheRestartQuestion : L"");
        EXPECT_EQ(userValue(L"SettingBased"), c.storedBased);
        EXPECT_EQ(userValue(L"SecurityButtonProgramable"), c.storedSecurity);
        EXPECT_EQ(userValue(L"themeMode"), c.storedTheme);
        bool stored = std::wstring(c.storedBased) != L"-" || std::wstring(c.storedTheme) != L"-";
        EXPECT_EQ(WaitForSingleObject(events.update, 0) == WAIT_OBJECT_0, stored);
        EXPECT_EQ(gQMSettings.themeMode,
                  std::wstring(c.storedTheme) != L"-" ? std::stoul(c.storedTheme) : c.programWideTheme);
    }
}

bool recordedServiceRuns(const std::wstring&, DWORD, const FILETIME&)
{
    return true;
}

// What the service records at its start: the basis it uses until it stops,
// with its name and process, which the service manager here says still runs.
void setRunningBasis(const wchar_t* based)
{
    std::wstring key = std::wstring(QMReg::productKey()) + L"\\" + QMREG_RUNNING_KEY;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SettingBased", REG_SZ, based,
                              static_cast<DWORD>((wcslen(based) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    DWORD pid = GetCurrentProcessId();
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceName", REG_SZ, L"Keelhouse", 20),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProcessId", REG_DWORD, &pid, 4), ERROR_SUCCESS);
    QMReg::setServiceRunsForTest(&recordedServiceRuns);
}

// The service copies the user's choice into the machine's copy, after it.
void copyTheUsersBasis()
{
    std::wstring based = userValue(L"SettingBased");
    ASSERT_TRUE(kh_test::waitFor(
        [&] {
            storeMachineSettings(based.c_str(), 1, 0);
            return lastWritten(HKEY_LOCAL_MACHINE) > lastWritten(HKEY_CURRENT_USER);
        },
        5000));
}

// The running service keeps the basis it read at its start until it
// restarts, whenever it copies a choice into the machine's copy: the restart
// is offered for a basis it does not use, however soon Settings is reopened.
// A service that does not run reads the machine's copy at its next start.
TEST_F(SettingsUser, TheRestartIsOfferedOnlyForABasisTheRunningServiceDoesNotUse)
{
    struct Step {
        int choose;
        bool copiedBefore; // the service copied the last choice before Settings opened
        bool question;
    };
    struct Case {
        const char* name;
        const wchar_t* running; // null: the service does not run
        const wchar_t* machine;
        std::vector<Step> steps;
    } cases[] = {
        {"Device, reopened after the copy", L"Device", L"Device",
         {{IDC_SETTINGS_USER_BASED, false, true}, {IDC_SETTINGS_DEVICE_BASED, true, false},
          {IDC_SETTINGS_USER_BASED, true, true}}},
        {"Device, reopened before the copy", L"Device", L"Device",
         {{IDC_SETTINGS_USER_BASED, false, true}, {IDC_SETTINGS_DEVICE_BASED, false, false},
          {IDC_SETTINGS_USER_BASED, false, true}}},
        {"User, reopened after the copy", L"User", L"User",
         {{IDC_SETTINGS_DEVICE_BASED, false, true}, {IDC_SETTINGS_USER_BASED, true, false}}},
        {"not running, \"Bogus\" stored", nullptr, L"Bogus",
         {{IDC_SETTINGS_USER_BASED, false, true}, {IDC_SETTINGS_DEVICE_BASED, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        storeMachineSettings(c.machine, 1, 0);
        if (c.running)
            setRunningBasis(c.running);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            if (step.copiedBefore)
                copyTheUsersBasis();
            SettingsRun r = runSettings({step.choose});
            ASSERT_TRUE(r.opened) << "no Settings among:" << r.left;
            EXPECT_TRUE(r.ended) << "Settings still open among:" << r.left;
            EXPECT_EQ(r.question, step.question ? kTheRestartQuestion : L"");
            EXPECT_EQ(userValue(L"SettingBased"), step.choose == IDC_SETTINGS_USER_BASED ? L"User" : L"Device");
        }
    }
}

// Another administrator changes the Security setting or the basis while
// Settings is open (the service has copied it into the machine's copy): OK
// stores only what was changed in the dialog, so the service's next copy
// keeps the other's value. An older value of the user's own goes too; a
// plain OK still stores nothing.
TEST_F(SettingsUser, AValueChangedByAnotherWhileOpenIsNotStoredOver)
{
    struct Case {
        const char* name;
        bool olderOwn; // the user's own Device, 0, Dark, copied before
        const wchar_t* otherBased;
        DWORD otherSecurity;
        std::vector<int> choose;
        const wchar_t *based, *security, *theme; // the user's own afterwards
    } cases[] = {
        {"Security unlocked by another, Light chosen", false, L"Device", 1, {IDC_SETTINGS_LIGHT}, L"-", L"-", L"1"},
        {"User chosen by another, Light chosen", false, L"User", 0, {IDC_SETTINGS_LIGHT}, L"-", L"-", L"1"},
        {"an older own choice, Security unlocked by another, Light chosen", true, L"Device", 1,
         {IDC_SETTINGS_LIGHT}, L"-", L"-", L"1"},
        {"Security unlocked by another, Programable chosen too", false, L"Device", 1,
         {IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_LIGHT}, L"-", L"1", L"1"},
        {"Security unlocked by another, plain OK", false, L"Device", 1, {}, L"-", L"-", L"-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.olderOwn) {
            const DWORD zero = 0;
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settingsKey().c_str(), L"SettingBased", REG_SZ, L"Device",
                                      14),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settingsKey().c_str(), L"SecurityButtonProgramable",
                                      REG_DWORD, &zero, 4),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settingsKey().c_str(), L"themeMode", REG_DWORD, &zero, 4),
                      ERROR_SUCCESS);
        }
        ASSERT_TRUE(kh_test::waitFor(
            [] {
                storeMachineSettings(L"Device", 0, 0);
                return lastWritten(HKEY_LOCAL_MACHINE) > lastWritten(HKEY_CURRENT_USER);
            },
            5000))
            << "the machine's settings never stored after the user's";
        ResetEvent(events.update);

        SettingsRun r = runSettings(c.choose, [&] { storeMachineSettings(c.otherBased, c.otherSecurity, 0); });
        expectStart(r, {CHECKED, 0, 0, CHECKED, CHECKED, 0});
        EXPECT_EQ(r.question, L"");
        EXPECT_EQ(userValue(L"SettingBased"), c.based);
        EXPECT_EQ(userValue(L"SecurityButtonProgramable"), c.security);
        EXPECT_EQ(userValue(L"themeMode"), c.theme);
        EXPECT_EQ(WaitForSingleObject(events.update, 0) == WAIT_OBJECT_0, std::wstring(c.theme) != L"-");
    }
}

// On a model whose device file gives no button the Security function, the
// disabled Security pair says why in one line, beside the administrator's
// line when that shows too; neither covers a control or leaves the dialog.
TEST_F(SettingsUser, TheSecurityPairOfAModelWithoutASecurityButtonSaysWhy)
{
    const int C = CHECKED, D = DISABLED;
    const wchar_t kNoSecurity[] = L"This model has no Security button.";
    const wchar_t kAdministratorsOnly[] = L"Only administrators can change these settings.";
    struct Case {
        const char* name;
        bool standard;
        DWORD programWideSecurity;
        int start[6];
        const wchar_t *note, *modelNote;
    } cases[] = {
        {"administrator", false, QM_UNSET, {C, 0, D, D, C, 0}, L"", kNoSecurity},
        {"standard user", true, QM_UNSET, {C | D, D, D, D, C, 0}, kAdministratorsOnly, kNoSecurity},
        {"administrator, a Security button", false, 1, {C, 0, C, 0, C, 0}, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        storeMachineValue(L"SettingBased", {REG_SZ, L"Device", 0});
        storeMachineValue(L"themeMode", {REG_DWORD, nullptr, 0});
        kh_test::standardConsoleUser() = c.standard;
        gQMSettings.securityButtonProgramable = c.programWideSecurity;
        ResetEvent(events.update);

        SettingsRun r = runSettings({});
        expectStart(r, c.start);
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(r.modelNote, c.modelNote);
        for (const std::string& name : r.crowded)
            ADD_FAILURE() << "crowded by a line or outside the dialog: " << name;
        EXPECT_EQ(userValue(L"SecurityButtonProgramable"), L"-");
        EXPECT_NE(WaitForSingleObject(events.update, 0), WAIT_OBJECT_0);
    }
}

TEST(AboutBox, ShowsTheProgramsFileVersionAndTheConfigurationVersion)
{
    kh_test::ScratchDir dir(L"about");
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), cfg_test::quillmarkXml("M1", {"1920x1080"})));
    CQMXml& xml = CQMXml::getInstance();
    xml.m_installPath = dir.path();
    DeviceInfo info;
    copyFixedText(info.modelName, L"M1");
    ASSERT_TRUE(xml.load(&info));
    gExeFolderPath = kh_test::binDir();

    std::wstring program, configuration;
    CAboutDlg1 about;
    std::thread driver([&] {
        HWND dlg = waitDialog(L"About Quillmark", 5000);
        if (!dlg)
            return;
        wchar_t text[64] = {};
        GetDlgItemTextW(dlg, IDC_ABOUT_QM_VERSION, text, 64);
        program = text;
        GetDlgItemTextW(dlg, IDC_ABOUT_CFG_VERSION, text, 64);
        configuration = text;
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    about.doModal(nullptr);
    driver.join();
    EXPECT_EQ(program, L"1.0.0.1");
    EXPECT_EQ(configuration, L"9.8.7");

    // No version resource, or no file: empty.
    EXPECT_EQ(getFileVersionText(dir.file(L"Quillmark.xml")), L"");
    EXPECT_EQ(getFileVersionText(dir.file(L"missing.exe")), L"");
}

TEST(RestartManager, TheProgramRegistersForRestart)
{
    EXPECT_TRUE(registerForRestart());
    WCHAR cmd[64] = {};
    DWORD size = 64, flags = 123;
    HRESULT hr = GetApplicationRestartSettings(GetCurrentProcess(), cmd, &size, &flags);
    if (hr != E_NOTIMPL) { // not every Wine answers
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(flags, 0u);
    }
}

// The main dialog in this process with its tray icon and menu.
class Tray : public Product {
protected:
    void SetUp() override
    {
        Product::SetUp();
        ASSERT_TRUE(cfg_test::installMainDialogProduct(dir));
        setWmiOSVersionQueryForTest(&fakeVersion);
        CCommunicateKeelhouse::getInstance().close();
    }
    void TearDown() override
    {
        setWmiOSVersionQueryForTest(nullptr);
        cfg_test::closeReadyEvent();
        Product::TearDown();
    }
    static bool fakeVersion(std::wstring& v)
    {
        v = L"10.0.22631";
        return true;
    }
    static HWND visibleMenu()
    {
        HWND menu = FindWindowW(L"#32768", nullptr);
        return menu && IsWindowVisible(menu) ? menu : nullptr;
    }
    kh_test::ScratchDir dir{L"tray"};
};

TEST_F(Tray, MenuIconAndDialogsWorkAndTheServiceStopEndsTheProgramUnderAnOpenDialog)
{
    std::wstring calls = kh_test::binDir() + L"\\help\\Pagelark.calls.txt";
    DeleteFileW(calls.c_str());
    gNcPaintHideCount = 2;
    CTunewellDlg dlg;
    struct {
        bool started = false;
        std::vector<UINT> items;
        bool noMenuOnPress = false, menuOpened = false, menuAtCursor = false, menuClosed = false;
        bool iconGone = false, iconBack = false;
        bool settingsOpen = false, settingsCancelled = false, ended = false;
    } r;
    ULONGLONG stopped = 0, start = GetTickCount64();
    cfg_test::runMainDialog(dlg, [&] {
        r.started = kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000);
        if (!r.started)
            return;
        HWND tray = dlg.trayWindow();
        HMENU popup = GetSubMenu(dlg.trayMenu(), 0);
        for (int i = 0; i < GetMenuItemCount(popup); ++i)
            r.items.push_back(GetMenuItemID(popup, i));

        // A right press alone opens nothing; the release opens the menu with
        // its bottom right corner at the cursor.
        SetCursorPos(900, 700);
        PostMessageW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_RBUTTONDOWN);
        Sleep(300);
        r.noMenuOnPress = visibleMenu() == nullptr;
        PostMessageW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_RBUTTONUP);
        HWND menu = nullptr;
        r.menuOpened = kh_test::waitFor([&] { return (menu = visibleMenu()) != nullptr; }, 5000);
        if (menu) {
            RECT rc;
            GetWindowRect(menu, &rc);
            r.menuAtCursor = rc.right == 900 && rc.bottom == 700;
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            r.menuClosed = kh_test::waitFor([&] { return visibleMenu() == nullptr; }, 5000);
        }

        // Help starts the viewer from the help folder.
        PostMessageW(tray, WM_COMMAND, ID_SYSTRAY_HELP, 0);

        // The shell restarts without our icon: it comes back.
        NOTIFYICONDATAW nid = {};
        nid.cbSize = sizeof nid;
        nid.hWnd = tray;
        nid.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        r.iconGone = !cfg_test::trayIconExists(tray);
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        r.iconBack = kh_test::waitFor([&] { return cfg_test::trayIconExists(tray); }, 5000);

        // The service stops while Settings is open, and nobody closes it:
        // the program cancels it and ends.
        PostMessageW(tray, WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
        HWND settings = waitDialog(L"Settings", 5000);
        r.settingsOpen = settings != nullptr;
        stopped = GetTickCount64();
        events.stop();
        r.ended = kh_test::waitFor([&] { return dlg.isExiting(); }, 20000);
        r.settingsCancelled = settings && !IsWindow(settings);
    });
    ULONGLONG ended = GetTickCount64();

    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.items, (std::vector<UINT>{ID_SYSTRAY_EXIT, ID_SYSTRAY_SETTINGS, ID_SYSTRAY_HELP, ID_SYSTRAY_ABOUT}));
    EXPECT_TRUE(r.noMenuOnPress);
    EXPECT_TRUE(r.menuOpened);
    EXPECT_TRUE(r.menuAtCursor);
    EXPECT_TRUE(r.menuClosed);
    EXPECT_TRUE(r.iconGone);
    EXPECT_TRUE(r.iconBack);
    EXPECT_TRUE(r.settingsOpen);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.settingsCancelled);
    EXPECT_LT(ended - stopped, 5000u);
    EXPECT_LT(ended - start, 60000u);

    ASSERT_TRUE(kh_test::waitFor([&] { return !toolrecord::readCalls(calls).empty(); }, 10000));
    auto viewer = toolrecord::readCalls(calls);
    EXPECT_EQ(viewer.size(), 1u);
    EXPECT_EQ(viewer[0]["page"], "Help.html");
    EXPECT_EQ(viewer[0]["params"], "");
}

} // namespace

namespace {

// Once true, the dialog's thread has taken every message posted to it before
// the call, and the ones that handling them posted in turn (a click on the
// icon posts the request to show the screen).
bool uiThreadSettled()
{
    static std::atomic<int> hops(0);
    static const std::function<void()> hop = [] {
        if (--hops > 0)
            PostMessageW(cfg_test::uiCallWindow(), WM_APP, 0, reinterpret_cast<LPARAM>(&hop));
    };
    hops = 3;
    PostMessageW(cfg_test::uiCallWindow(), WM_APP, 0, reinterpret_cast<LPARAM>(&hop));
    if (kh_test::waitFor([] { return hops <= 0; }, 20000))
        return true;
    ADD_FAILURE() << "the dialog's thread did not take its messages within 20 s";
    return false;
}

// Who holds the input, for a failure: the foreground window (class,
// caption, whose), and the UI thread's active window and windows.
std::string inputHolder(DWORD uiThread)
{
    std::string text;
    HWND fg = GetForegroundWindow();
    if (!fg) {
        text = "no foreground window";
    } else {
        wchar_t cls[64] = {};
        GetClassNameW(fg, cls, 64);
        DWORD pid = 0, thread = GetWindowThreadProcessId(fg, &pid);
        const char* where = thread == uiThread                ? "the UI thread's"
                            : pid == GetCurrentProcessId() ? "another thread's"
                                                           : "another process's";
        text = std::string("foreground ") + where + " [" + kh_test::utf8(cls) + " \"" +
               kh_test::utf8(cfg_test::ownText(fg).c_str()) + "\"]";
    }
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(uiThread, &info) && info.hwndActive)
        text += ", the UI thread's active window \"" + kh_test::utf8(cfg_test::ownText(info.hwndActive).c_str()) + "\"";
    return text + "; the UI thread's windows:" + cfg_test::threadWindows(uiThread);
}

} // namespace

// Settings or About open from the tray, then a left click on the icon
// shows the screen: the dialog stays in front of it, what the screen shows
// where the dialog is, and gets the input, also back from the screen when
// that is activated later.
TEST_F(Tray, SettingsAndAboutStayInFrontOfTheScreenShownUnderThem)
{
    struct Case {
        UINT command;
        const wchar_t* caption;
    } cases[] = {{ID_SYSTRAY_SETTINGS, L"Settings"}, {ID_SYSTRAY_ABOUT, L"About Quillmark"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.caption));
        gNcPaintHideCount = 2;
        CTunewellDlg dlg;
        struct {
            bool opened = false, screenShown = false, inFront = false, foreground = false, taken = false;
            bool enabled = false;
            COLORREF before = 0, after = 0;
            std::string foregroundSeen, takenSeen;
        } r;
        cfg_test::runMainDialog(dlg, [&] {
            if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
                return;
            PostMessageW(dlg.trayWindow(), WM_COMMAND, c.command, 0);
            HWND dialog = waitDialog(c.caption, 20000);
            if (!(r.opened = dialog != nullptr))
                return;
            // A point of the dialog's own face, near its bottom left corner.
            RECT rc;
            GetClientRect(dialog, &rc);
            POINT face = {4, rc.bottom - 4};
            ClientToScreen(dialog, &face);
            // Painted: neither the screen's background nor the black of a
            // window not yet painted.
            kh_test::waitFor(
                [&] {
                    r.before = cfg_test::screenPixelOnUi(face.x, face.y);
                    return r.before != 0x1D1814 && r.before != 0;
                },
                5000);
            PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
            r.screenShown = kh_test::waitFor([&] { return IsWindowVisible(dlg.hwnd()) != FALSE; }, 20000);
            // The screen has painted once its thread answers.
            SendMessageW(dlg.hwnd(), WM_NULL, 0, 0);
            RECT wr;
            GetWindowRect(dialog, &wr);
            POINT middle = {(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2};
            r.inFront = kh_test::waitFor(
                [&] {
                    return GetAncestor(WindowFromPoint(middle), GA_ROOT) == dialog &&
                           (r.after = cfg_test::screenPixelOnUi(face.x, face.y)) == r.before;
                },
                5000);
            // The thread may answer mid-way through showing the screen,
            // between the screen's activation and the dialog's.
            const DWORD uiThread = GetWindowThreadProcessId(dialog, nullptr);
            r.foreground = kh_test::waitFor([&] { return GetForegroundWindow() == dialog; }, 5000);
            if (!r.foreground)
                r.foregroundSeen = inputHolder(uiThread);
            // An activation of the screen that comes late, as Wine delivers
            // some under load: the dialog takes the input back.
            if (r.foreground) {
                SetForegroundWindow(dlg.hwnd());
                // The activation reaches the screen's thread as a posted
                // message: read only after the thread has taken it.
                r.taken = uiThreadSettled() &&
                          kh_test::waitFor(
                              [&] {
                                  return GetForegroundWindow() == dialog &&
                                         GetAncestor(WindowFromPoint(middle), GA_ROOT) == dialog;
                              },
                              5000);
                if (!r.taken)
                    r.takenSeen = inputHolder(uiThread);
            }
            r.enabled = IsWindowEnabled(dialog) != FALSE;
        });
        EXPECT_TRUE(r.opened);
        EXPECT_TRUE(r.screenShown);
        EXPECT_TRUE(r.inFront) << std::hex << "pixel before 0x" << r.before << ", after 0x" << r.after;
        EXPECT_TRUE(r.foreground) << "after 5 s: " << r.foregroundSeen;
        EXPECT_TRUE(r.taken) << "in front with the input 5 s after the screen was activated: " << r.takenSeen;
        EXPECT_TRUE(r.enabled);
        EXPECT_TRUE(dlg.isExiting());
    }
}

// Settings changes the Security setting over the shown screen, whose
// selected button is the Security button: the screen follows at once, with
// the default the service then runs and the tiles off while it is locked,
// and the stored record and the tiles back once it is unlocked.
TEST_F(Tray, ASecuritySettingChangedOverTheShownScreenReachesItAtOnce)
{
    // The device file offers Security on the desktop, as the service's default needs.
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"),
                                        cfg_test::quillmarkXml("M1", {"1920x1080"}, "3,99,5,10,12")));
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    storeMachineSettings(L"Device", 1, 0);
    ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"DefaultFunction", WT_NORMAL, 1,
                                cfg_test::funcOf(10, 0x0A, L"Security")));
    ASSERT_TRUE(cfg_test::store(HKEY_LOCAL_MACHINE, L"CurrentFunction", WT_NORMAL, 1,
                                cfg_test::funcOf(5, 0x05, L"Volume", L"Up")));
    struct Step {
        int choose;
        DWORD shown;
        bool tiles;
    } steps[] = {{IDC_SETTINGS_NON_PROGRAMABLE, 0x0A, false}, {IDC_SETTINGS_PROGRAMABLE, 0x05, true}};
    const DWORD uiThread = GetCurrentThreadId();
    gNcPaintHideCount = 2;
    CTunewellDlg dlg;
    struct {
        bool shown = false;
        std::vector<std::string> seen; // per step: what the screen showed, or what was open instead
    } r;
    cfg_test::runMainDialog(dlg, [&] {
        if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
            return;
        PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
        HvnDeviceButtonIcon* security = nullptr;
        FunctionTilesPort* tiles = nullptr;
        r.shown = kh_test::waitFor(
            [&] {
                return IsWindowVisible(dlg.hwnd()) && (security = cfg_test::deviceButton(dlg, 1)) != nullptr &&
                       security->isSelected() &&
                       (tiles = dynamic_cast<FunctionTilesPort*>(dlg.configurationUI()->getLayer(5))) != nullptr &&
                       security->m_currentNormal.FunctionCode == 0x05 && tiles->isTileWindowEnabled();
            },
            20000);
        if (!r.shown)
            return;
        for (const Step& step : steps) {
            PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
            HWND settings = waitDialog(L"Settings", 20000);
            if (!settings) {
                r.seen.push_back("no Settings among:" + cfg_test::threadWindows(uiThread));
                return;
            }
            CheckRadioButton(settings, IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_NON_PROGRAMABLE, step.choose);
            PostMessageW(settings, WM_COMMAND, IDOK, 0);
            bool followed = kh_test::waitFor(
                [&] {
                    return !IsWindow(settings) && security->m_currentNormal.FunctionCode == step.shown &&
                           tiles->isTileWindowEnabled() == step.tiles;
                },
                20000);
            r.seen.push_back(followed ? "followed"
                                      : "shown " + std::to_string(security->m_currentNormal.FunctionCode) +
                                            ", tiles " + (tiles->isTileWindowEnabled() ? "on" : "off") +
                                            ", open:" + cfg_test::threadWindows(uiThread));
            if (!followed)
                return;
        }
    });
    QMReg::setQueryUserTokenForTest(nullptr);
    EXPECT_TRUE(r.shown);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"followed", "followed"}));
    EXPECT_TRUE(dlg.isExiting());
}

// The Security button's default record is half-written as the program
// starts (the service's start writing it): Settings, opened from the tray,
// cannot tell whether the model has a Security button and says so; once the
// record reads whole, the next Settings offers the choice.
TEST_F(Tray, SettingsAsksForTheSecurityButtonAgainEachTimeItOpens)
{
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"),
                                        cfg_test::quillmarkXml("M1", {"1920x1080"}, "3,99,5,10,12")));
    storeMachineSettings(L"Device", QM_UNSET, 0);
    const std::wstring securityDefault = std::wstring(QMReg::productKey()) + L"\\DefaultFunction\\Normal\\Button1";
    const FuncData security = cfg_test::funcOf(10, 0x0A, L"Security");
    ASSERT_TRUE(kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, securityDefault, security, {L"Name", L"FunctionCode"}));
    gQMSettings.securityButtonProgramable = QM_UNSET;
    const DWORD uiThread = GetCurrentThreadId();
    gNcPaintHideCount = 2;
    CTunewellDlg dlg;
    struct Seen {
        bool opened = false, offered = false, checked = false, noButtonLine = false, closed = false;
        std::string open; // the UI thread's windows when it did not open or close
    } seen[2];
    cfg_test::runMainDialog(dlg, [&] {
        if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
            return;
        for (Seen& s : seen) {
            if (&s == &seen[1] &&
                !kh_test::writeRecordValues(HKEY_LOCAL_MACHINE, securityDefault, security, kh_test::allRecordValues()))
                return;
            PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
            HWND settings = waitDialog(L"Settings", 20000);
            if (!(s.opened = settings != nullptr)) {
                s.open = cfg_test::threadWindows(uiThread);
                return;
            }
            s.offered = IsWindowEnabled(GetDlgItem(settings, IDC_SETTINGS_PROGRAMABLE)) != FALSE;
            s.checked = IsDlgButtonChecked(settings, IDC_SETTINGS_PROGRAMABLE) == BST_CHECKED;
            HWND line = GetDlgItem(settings, IDC_SETTINGS_NO_SECURITY_BUTTON);
            s.noButtonLine = line && IsWindowVisible(line);
            PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
            if (!(s.closed = kh_test::waitFor([&] { return !IsWindow(settings); }, 20000))) {
                s.open = cfg_test::threadWindows(uiThread);
                return;
            }
        }
    });
    EXPECT_TRUE(seen[0].opened && seen[0].closed) << seen[0].open;
    EXPECT_FALSE(seen[0].offered);
    EXPECT_TRUE(seen[0].noButtonLine) << "while the default reads half-written";
    EXPECT_TRUE(seen[1].opened && seen[1].closed) << seen[1].open;
    EXPECT_TRUE(seen[1].offered) << "once it reads whole";
    EXPECT_TRUE(seen[1].checked) << "the button's layout makes it programmable";
    EXPECT_FALSE(seen[1].noButtonLine);
    EXPECT_TRUE(dlg.isExiting());
}

namespace {

// The dialogs and message boxes THREAD holds besides the screen DLG.
std::vector<HWND> dialogsBeside(DWORD thread, HWND dlg)
{
    struct Found {
        HWND dlg;
        std::vector<HWND> list;
    } found = {dlg, {}};
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM lp) -> BOOL {
            auto* f = reinterpret_cast<Found*>(lp);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (w != f->dlg && lstrcmpW(cls, L"#32770") == 0)
                f->list.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.list;
}

// A window of another thread that takes the foreground when asked, as the
// shell's notification area does when its icon is clicked.
class ForegroundElsewhere {
public:
    ForegroundElsewhere()
        : m_thread([this] {
              m_threadId = GetCurrentThreadId();
              m_window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 1800,
                                         20, 60, 40, nullptr, nullptr, nullptr, nullptr);
              m_ready = true;
              MSG m;
              while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                  if (m.message == WM_APP)
                      SetForegroundWindow(m_window);
                  DispatchMessageW(&m);
              }
              DestroyWindow(m_window);
          })
    {
        kh_test::waitFor([this] { return m_ready.load(); }, 20000);
    }
    ~ForegroundElsewhere()
    {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    ForegroundElsewhere(const ForegroundElsewhere&) = delete;
    ForegroundElsewhere& operator=(const ForegroundElsewhere&) = delete;

    // True once it holds the foreground and still holds it after SETTLE.
    // Asked again until then: under Wine without a window manager, a focus
    // event of the X server that another thread takes late can hand the
    // foreground back to the window that had it before.
    bool take(const std::function<bool()>& settle)
    {
        for (int i = 0; i < 20; ++i) {
            PostMessageW(m_window, WM_APP, 0, 0);
            if (kh_test::waitFor([this] { return GetForegroundWindow() == m_window; }, 500) && settle() &&
                GetForegroundWindow() == m_window)
                return true;
        }
        return false;
    }

private:
    std::atomic<bool> m_ready{false};
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
    std::thread m_thread;
};

enum Ask { TRAY_SETTINGS, TRAY_ABOUT, SYSTEM_MENU_ABOUT, TRAY_CLICK };

const char* askName(Ask a)
{
    return a == TRAY_SETTINGS ? "tray Settings" : a == TRAY_ABOUT ? "tray About" : a == SYSTEM_MENU_ABOUT ? "system-menu About" : "tray click";
}

void ask(CTunewellDlg& dlg, Ask a)
{
    switch (a) {
    case TRAY_SETTINGS:
        PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
        break;
    case TRAY_ABOUT:
        PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_ABOUT, 0);
        break;
    case SYSTEM_MENU_ABOUT:
        PostMessageW(dlg.hwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        break;
    case TRAY_CLICK:
        PostMessageW(dlg.trayWindow(), WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
        break;
    }
}

DWORD storedTheme(HKEY hive)
{
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(hive, settingsKey().c_str(), L"themeMode", RRF_RT_REG_DWORD, nullptr, &v, &size) !=
        ERROR_SUCCESS)
        return 99;
    return v;
}

} // namespace

// Whatever is open first (Settings, an About, the message box of a click at
// a resolution the device has no layout for, a message box of the start),
// every later request brings it to the front and opens nothing: one such
// window all along. With Settings open twice, the older one's OK would write
// the dark theme back over the light one the newer had stored.
TEST_F(Tray, OneDialogAtATimeAndTheLaterAskBringsItToTheFront)
{
    enum First { SETTINGS, ABOUT, SYSTEM_ABOUT, RESOLUTION_BOX, START_BOX };
    struct Case {
        const char* name;
        First first;
        const wchar_t* caption; // of what opens first
    } cases[] = {
        {"Settings", SETTINGS, L"Settings"},
        {"tray About", ABOUT, L"About Quillmark"},
        {"system-menu About", SYSTEM_ABOUT, L"About Quillmark"},
        {"unsupported resolution box", RESOLUTION_BOX, L"Tunewell"},
        {"start-up box", START_BOX, L"Tunewell"},
    };
    const Ask asks[] = {TRAY_SETTINGS, TRAY_ABOUT, SYSTEM_MENU_ABOUT, TRAY_CLICK};
    ForegroundElsewhere elsewhere;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.first == RESOLUTION_BOX)
            ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), cfg_test::quillmarkXml("M1", {"1280x800"})));
        else if (c.first == START_BOX)
            ASSERT_TRUE(DeleteFileW(dir.file(L"Quillmark.xml").c_str()));
        else
            ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), cfg_test::quillmarkXml("M1", {"1920x1080"})));
        // Stored: the dark theme, as the service keeps it for all users.
        RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey().c_str());
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &h, nullptr),
                  ERROR_SUCCESS);
        cfg_test::setText(h, L"SettingBased", L"User");
        const DWORD dark = 0;
        RegSetValueExW(h, L"themeMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dark), 4);
        RegCloseKey(h);
        ResetEvent(events.update);

        gNcPaintHideCount = 2;
        CTunewellDlg dlg;
        struct Seen {
            Ask ask;
            size_t windows;
            bool inFront;
        };
        struct {
            bool opened = false, started = false, stolen = true, settled = true;
            std::vector<Seen> seen;
            std::wstring text;
            size_t settingsLeft = 0;
        } r;
        cfg_test::runMainDialog(dlg, [&] {
            HWND first = nullptr;
            auto firstShown = [&] {
                return (first = FindWindowW(L"#32770", c.caption)) != nullptr && IsWindowVisible(first) &&
                       ((c.first != RESOLUTION_BOX && c.first != START_BOX) || GetDlgItem(first, 0xFFFF));
            };
            if (c.first == START_BOX) {
                r.started = kh_test::waitFor([&] { return dlg.trayWindow() && firstShown(); }, 30000);
            } else {
                r.started = kh_test::waitFor(
                    [&] { return dlg.hwnd() && dlg.trayWindow() && cfg_test::trayIconExists(dlg.trayWindow()); },
                    30000);
                if (!r.started || !uiThreadSettled())
                    return;
                ask(dlg, c.first == SETTINGS ? TRAY_SETTINGS : c.first == ABOUT ? TRAY_ABOUT
                                                 : c.first == SYSTEM_ABOUT       ? SYSTEM_MENU_ABOUT
                                                                                 : TRAY_CLICK);
            }
            if (!r.started || !(r.opened = kh_test::waitFor(firstShown, 20000)))
                return;
            if (HWND text = GetDlgItem(first, 0xFFFF))
                r.text = cfg_test::ownText(text);
            const DWORD uiThread = GetWindowThreadProcessId(dlg.hwnd(), nullptr);
            for (Ask a : asks) {
                r.stolen = r.stolen && uiThreadSettled() && elsewhere.take(uiThreadSettled);
                ask(dlg, a);
                r.settled = r.settled && uiThreadSettled();
                Seen s = {a, 0, false};
                s.inFront = kh_test::waitFor([&] { return GetForegroundWindow() == first; }, 5000);
                s.windows = dialogsBeside(uiThread, dlg.hwnd()).size();
                r.seen.push_back(s);
            }
            if (c.first != SETTINGS)
                return;
            // Light and OK in one Settings; the service takes the user's
            // choice for all. Then OK in any other Settings.
            std::vector<HWND> settings;
            for (HWND w : dialogsBeside(uiThread, dlg.hwnd()))
                if (cfg_test::ownText(w) == L"Settings")
                    settings.push_back(w);
            if (settings.empty())
                return;
            CheckRadioButton(settings[0], IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT, IDC_SETTINGS_LIGHT);
            PostMessageW(settings[0], WM_COMMAND, IDOK, 0);
            if (WaitForSingleObject(events.update, 10000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "Settings did not signal the light theme within 10 s";
                return;
            }
            HKEY machine = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey().c_str(), 0, KEY_SET_VALUE, &machine) ==
                ERROR_SUCCESS) {
                const DWORD user = storedTheme(HKEY_CURRENT_USER);
                RegSetValueExW(machine, L"themeMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&user), 4);
                RegCloseKey(machine);
            }
            r.settingsLeft = settings.size() - 1;
            // An ended dialog is hidden at once; it goes once inner loops return.
            for (size_t i = 1; i < settings.size(); ++i) {
                PostMessageW(settings[i], WM_COMMAND, IDOK, 0);
                kh_test::waitFor([&] { return !IsWindowVisible(settings[i]); }, 10000);
            }
        });
        ASSERT_TRUE(r.started);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.stolen) << "the other thread's window never took the foreground";
        EXPECT_TRUE(r.settled);
        if (c.first == RESOLUTION_BOX) {
            EXPECT_EQ(r.text, L"Quillmark configuration UI can not support the current resolution.");
        }
        for (const Seen& s : r.seen) {
            SCOPED_TRACE(askName(s.ask));
            EXPECT_EQ(s.windows, 1u);
            EXPECT_TRUE(s.inFront);
        }
        if (c.first == SETTINGS) {
            EXPECT_EQ(r.settingsLeft, 0u);
            EXPECT_EQ(storedTheme(HKEY_CURRENT_USER), 1u);
        }
    }
}

namespace {

// The caption and every child's text but the icon's of the shown box
// CAPTION, read without sending it anything; it is closed with OK.
std::vector<std::wstring> readAndClose(const wchar_t* caption)
{
    HWND box = nullptr;
    if (!kh_test::waitFor([&] { return (box = FindWindowW(L"#32770", caption)) != nullptr && IsWindowVisible(box); },
                          20000))
        return {L"(no box captioned " + std::wstring(caption) + L" shown within 20 s)"};
    std::vector<std::wstring> texts = {cfg_test::ownText(box)};
    EnumChildWindows(
        box,
        [](HWND child, LPARAM lp) -> BOOL {
            // The icon's text is its resource number.
            wchar_t cls[16] = {};
            GetClassNameW(child, cls, 16);
            if (lstrcmpiW(cls, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(cfg_test::ownText(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    kh_test::waitFor([&] { return !IsWindow(box); }, 10000);
    return texts;
}

} // namespace

// The About of the screen's system menu shows what the tray's shows: the
// program's file version and the configuration's, under the caption the
// menu item names.
TEST_F(Tray, BothAboutBoxesShowTheVersionsUnderOneCaption)
{
    gNcPaintHideCount = 2;
    CTunewellDlg dlg;
    std::wstring item;
    std::vector<std::wstring> tray, systemMenu;
    cfg_test::runMainDialog(dlg, [&] {
        if (!kh_test::waitFor([&] { return dlg.hwnd() && dlg.isUICreated(); }, 30000))
            return;
        cfg_test::onUiThread([&] {
            wchar_t text[128] = {};
            GetMenuStringW(GetSystemMenu(dlg.hwnd(), FALSE), IDM_ABOUTBOX, text, 128, MF_BYCOMMAND);
            item = text;
        });
        PostMessageW(dlg.trayWindow(), WM_COMMAND, ID_SYSTRAY_ABOUT, 0);
        tray = readAndClose(L"About Quillmark");
        PostMessageW(dlg.hwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        systemMenu = readAndClose(L"About Quillmark");
    });
    EXPECT_EQ(item, L"&About Quillmark...");
    const std::vector<std::wstring> expected = {L"About Quillmark", L"Quillmark Version", L"1.0.0.1",
                                                L"Configuration Version", L"9.8.7", L"OK"};
    EXPECT_EQ(tray, expected);
    EXPECT_EQ(systemMenu, expected);
}
