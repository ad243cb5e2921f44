// The hot-key, scanner and customize dialogs run modally on the test's
// thread while a second thread works their controls as a user would.
#include "CScannerSettingsDlg.h"
#include "CSetHotKeyDlg.h"
#include "CustomizeSettingsDlg.h"
#include "ExeFileDialog.h"
#include "WindowText.h"
#include "WlCom.h"
#include "WlGdi.h"
#include "resource.h"

#include "ConfigTestSupport.h"
#include "DialogDriver.h"
#include "MainDialogRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Posted, not sent: the OK handler runs on the dialog's thread and may open a modal message box,
// and the driving thread has to return at once to find and close that box.
void pressOK(HWND dlg)
{
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
}

// The dialog's screen rectangle is taken first, then after 200 ms that area is saved as a PNG
// named NAME in the artifacts directory. A failed save is a non-fatal expectation, so the caller
// still goes on to close the dialog.
void screenshot(HWND dlg, const wchar_t* name)
{
    RECT r = {};
    GetWindowRect(dlg, &r);
    Sleep(200);
    // The screen is read on the dialog's own thread.
    bool saved = false;
    cfg_test::onUiThread([&] {
        UpdateWindow(dlg);
        saved = wl::saveScreenPng(r, (cfg_test::artifactsDir() + L"\\" + name).c_str());
    });
    EXPECT_TRUE(saved) << kh_test::utf8(name);
}

// True only for BST_CHECKED, so an indeterminate button reads as false just like an unchecked one.
bool checked(HWND dlg, int id)
{
    return SendMessageW(GetDlgItem(dlg, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK changes the mark without a click notification, so the dialog's click handlers do not
// run. Tests using it rely on the dialog reading the buttons when OK is handled.
void setCheck(HWND dlg, int id, bool on)
{
    SendMessageW(GetDlgItem(dlg, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::wstring itemText(HWND dlg, int id)
{
    return getWindowText(GetDlgItem(dlg, id));
}

// Runs DLG until it ends; DRIVE gets its window once it is shown.
INT_PTR runDriven(wl::Dialog& dlg, const wchar_t* caption, const std::function<void(HWND)>& drive)
{
    // The driver is built before doModal, so it is already watching for CAPTION when the dialog
    // appears. doModal blocks this thread until the dialog ends, and finish is called only after
    // that.
    cfg_test::DialogDriver driver(caption, drive);
    INT_PTR r = dlg.doModal(nullptr);
    driver.finish();
    return r;
}

using cfg_test::closeMessageBox;
using cfg_test::findShownDialog;

// Each test starts a GDI+ session in SetUp and stops at once if it cannot. As a member, the
// session lasts for the whole test, across every screenshot saved as PNG.
class ParameterDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gdiplus.start()); }
    wl::GdiplusSession m_gdiplus;
};

} // namespace

// Fields are Ctrl, Alt, Shift, Win, key, Down and Up, the modifier fields holding 17, 18, 16 and
// 91 when set. A 1 in the Ctrl field leaves Ctrl unchecked and is written back as 0. Key 7, which
// no row names, selects no row and is written as 0. "17,18" has too few fields, so every control
// keeps its default, with only Up checked.
TEST_F(ParameterDialog, HotKeyOpensFromTheParameterAndWritesWhatIsChecked)
{
    struct Case {
        const wchar_t* parameter;
        bool ctrl, alt, shift, win;
        int selected; // row of gHotKeyNames, -1 none
        bool down, up;
        const wchar_t* written; // OK without changes
    } cases[] = {
        {L"17,0,0,0,112,1,0", true, false, false, false, 26, true, false, L"17,0,0,0,112,1,0"},
        {L"1,0,0,0,65,0,1", false, false, false, false, 0, false, true, L"0,0,0,0,65,0,1"},
        {L"17,18,16,91,46,1,1", true, true, true, true, 65, true, true, L"17,18,16,91,46,1,1"},
        {L"0,0,0,0,7,0,1", false, false, false, false, -1, false, true, L"0,0,0,0,0,0,1"},
        {L"17,18", false, false, false, false, -1, false, true, L"0,0,0,0,0,0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.parameter));
        CSetHotKeyDlg dlg;
        dlg.parseParameter(c.parameter);
        bool seen = false;
        INT_PTR r = runDriven(dlg, L"Set Hot Key", [&](HWND h) {
            seen = true;
            EXPECT_EQ(checked(h, IDC_HOTKEY_CTRL), c.ctrl);
            EXPECT_EQ(checked(h, IDC_HOTKEY_ALT), c.alt);
            EXPECT_EQ(checked(h, IDC_HOTKEY_SHIFT), c.shift);
            EXPECT_EQ(checked(h, IDC_HOTKEY_WIN), c.win);
            // The key combo always holds 66 names. The selected row is the one whose key matches
            // the fifth field: 112 selects row 26, and 46 selects row 65, the last.
            EXPECT_EQ(SendDlgItemMessageW(h, IDC_HOTKEY_KEY, CB_GETCOUNT, 0, 0), 66);
            EXPECT_EQ(SendDlgItemMessageW(h, IDC_HOTKEY_KEY, CB_GETCURSEL, 0, 0), c.selected);
            EXPECT_EQ(checked(h, IDC_HOTKEY_BUTTON_DOWN), c.down);
            EXPECT_EQ(checked(h, IDC_HOTKEY_BUTTON_UP), c.up);
            // A pointer comparison, so only the third case's own literal matches and only the
            // four-modifier dialog is photographed.
            if (c.parameter == cases[2].parameter)
                screenshot(h, L"dialog_set_hot_key.png");
            pressOK(h);
        });
        EXPECT_TRUE(seen);
        EXPECT_EQ(r, IDOK);
        // OK without changes writes the controls back, so the text is the parameter as the dialog
        // understood it, not the text it was given.
        EXPECT_EQ(dlg.formatParameter(), c.written);
    }
}

// "f5" and "page down", typed in lower case, are taken as key names and give 0x74 and 0x22. An
// empty text is accepted and sets the key to 0. A name outside the list, such as F13 or a modifier
// pair, brings a box and stores nothing.
TEST_F(ParameterDialog, HotKeyTakesATypedKeyNameAndRefusesOneThatIsNoKey)
{
    struct Case {
        const wchar_t* typed;
        const wchar_t* refusal; // message box text, or null
        int key;                // after OK (or after clearing the refused text)
    } cases[] = {
        {L"f5", nullptr, 0x74},
        {L"page down", nullptr, 0x22},
        {L"", nullptr, 0},
        {L"F13", L"Please select a key from the list.", 0},
        {L"Ctrl+Alt", L"Please select a key from the list.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.typed));
        CSetHotKeyDlg dlg;
        dlg.parseParameter(L"17,0,0,0,65,0,1");
        bool stayedOpen = false;
        INT_PTR r = runDriven(dlg, L"Set Hot Key", [&](HWND h) {
            HWND combo = GetDlgItem(h, IDC_HOTKEY_KEY);
            // Clearing the selection first leaves the typed edit text as the only thing OK can
            // read a key from.
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
            pressOK(h);
            // After a refusal the box is closed and the dialog must still exist, with m_key still
            // 0x41 from the parameter. Clearing the text then lets the second OK succeed with key
            // 0, as the empty case shows.
            if (c.refusal) {
                EXPECT_TRUE(closeMessageBox(c.refusal));
                stayedOpen = IsWindow(h) != FALSE;
                // The refused name was not stored.
                EXPECT_EQ(dlg.m_key, 0x41);
                SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
                pressOK(h);
            }
        });
        EXPECT_EQ(r, IDOK);
        if (c.refusal) {
            EXPECT_TRUE(stayedOpen);
        }
        EXPECT_EQ(dlg.m_key, c.key);
        // Ctrl came from the parameter's 17 and was never touched, so every case keeps VK_CONTROL,
        // refused or not.
        EXPECT_EQ(dlg.m_ctrl, VK_CONTROL);
    }
}

// Unchecking both Down and Up leaves no action, so OK brings a box and the dialog stays open. The
// Shift tick added before OK is dropped by Cancel, and the parameter formats exactly as parsed.
TEST_F(ParameterDialog, HotKeyWithoutAnActionStaysOpenAndCancelKeepsTheMembers)
{
    CSetHotKeyDlg dlg;
    ASSERT_TRUE(dlg.parseParameter(L"17,18,0,0,46,1,0"));
    bool stayedOpen = false;
    INT_PTR r = runDriven(dlg, L"Set Hot Key", [&](HWND h) {
        setCheck(h, IDC_HOTKEY_BUTTON_DOWN, false);
        setCheck(h, IDC_HOTKEY_BUTTON_UP, false);
        setCheck(h, IDC_HOTKEY_SHIFT, true);
        pressOK(h);
        HWND box = nullptr;
        // Looks for the box by its title and text for up to 5000 ms; the lambda stores the handle
        // it finds in BOX.
        EXPECT_TRUE(kh_test::waitFor(
            [&] { return (box = kh_test::findMessageBox(L"Tunewell", L"Please select Hot key action.")) != nullptr; },
            5000));
        // With no box, the expectation above has already failed. The screenshot and closing are
        // skipped, but the dialog is still cancelled below, so doModal returns.
        if (box) {
            RECT r = {};
            GetWindowRect(box, &r);
            Sleep(200);
            cfg_test::onUiThread([&] {
                wl::saveScreenPng(r, (cfg_test::artifactsDir() + L"\\dialog_set_hot_key_refused.png").c_str());
            });
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            kh_test::waitFor([&] { return !IsWindow(box); }, 5000);
        }
        // Read only after the box is gone, so the result is about the dialog itself.
        stayedOpen = IsWindow(h) != FALSE;
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(dlg.formatParameter(), L"17,18,0,0,46,1,0");
}

// A first field of 7 comes back as 1, and a negative time is shown as 0. "0,5" has too few fields,
// so every field is reset and the second is written as 0. An empty time is refused as not
// positive. 4294967297, which is 2^32 + 1, is refused as too large. "0012" is taken as 12.
TEST_F(ParameterDialog, ScannerOpensFromTheParameterAndRefusesATimeThatIsNotPositive)
{
    struct Case {
        const wchar_t* parameter;
        bool enabled;        // "Enable" checked and the edit enabled
        const wchar_t* time; // shown
        bool chooseEnable;
        const wchar_t* typed;   // null: keep
        const wchar_t* refusal; // null: accepted at once
        const wchar_t* written; // after the refusal the test types 7
    } cases[] = {
        {L"0,5,0,3", false, L"3", true, L"", L"The input value should be greater than 0.", L"0,5,1,7"},
        {L"7,5,1,10", true, L"10", false, nullptr, nullptr, L"1,5,1,10"},
        {L"0,5,1,-4", true, L"0", false, nullptr, L"The input value should be greater than 0.", L"0,5,1,7"},
        {L"0,5", false, L"0", false, nullptr, L"The input value should be greater than 0.", L"0,0,0,7"},
        {L"0,5,1,3", true, L"3", false, L"4294967297", L"The input value is too large.", L"0,5,1,7"},
        {L"0,5,1,3", true, L"3", false, L"0012", nullptr, L"0,5,1,12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.parameter));
        CScannerSettingsDlg dlg;
        dlg.parseParameter(c.parameter);
        // Starts true so that cases accepted at once pass; only a refusal can set it false.
        bool stayedOpen = true;
        INT_PTR r = runDriven(dlg, L"Scanner Settings", [&](HWND h) {
            EXPECT_EQ(checked(h, IDC_SCANNER_ENABLE), c.enabled);
            EXPECT_EQ(checked(h, IDC_SCANNER_DISABLE), !c.enabled);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, IDC_SCANNER_TIME)) != FALSE, c.enabled);
            EXPECT_EQ(itemText(h, IDC_SCANNER_TIME), c.time);
            if (c.chooseEnable) {
                // BM_CLICK, unlike BM_SETCHECK, sends the click notification, so the dialog's own
                // handler enables the time edit.
                SendDlgItemMessageW(h, IDC_SCANNER_ENABLE, BM_CLICK, 0, 0);
                EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_SCANNER_TIME)));
            }
            if (c.parameter == cases[1].parameter)
                screenshot(h, L"dialog_scanner_settings.png");
            if (c.typed)
                SetDlgItemTextW(h, IDC_SCANNER_TIME, c.typed);
            pressOK(h);
            if (c.refusal) {
                EXPECT_TRUE(closeMessageBox(c.refusal));
                stayedOpen = IsWindow(h) != FALSE;
                // After any refusal the time is set to 7 and OK is pressed again, which is why
                // every refused case's written text ends in 7.
                SetDlgItemTextW(h, IDC_SCANNER_TIME, L"7");
                pressOK(h);
            }
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(dlg.formatParameter(), c.written);
    }
}

// Clicking Disable and then Enable switches whether the time edit is enabled. The final state,
// Disable with time 9, is thrown away by Cancel.
TEST_F(ParameterDialog, ScannerRadiosSwitchTheTimeEditAndCancelChangesNothing)
{
    CScannerSettingsDlg dlg;
    ASSERT_TRUE(dlg.parseParameter(L"0,5,1,3"));
    INT_PTR r = runDriven(dlg, L"Scanner Settings", [&](HWND h) {
        HWND edit = GetDlgItem(h, IDC_SCANNER_TIME);
        SendDlgItemMessageW(h, IDC_SCANNER_DISABLE, BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(edit));
        SendDlgItemMessageW(h, IDC_SCANNER_ENABLE, BM_CLICK, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(edit));
        SendDlgItemMessageW(h, IDC_SCANNER_DISABLE, BM_CLICK, 0, 0);
        SetDlgItemTextW(h, IDC_SCANNER_TIME, L"9");
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(r, IDCANCEL);
    // Cancel leaves the members as parsed: neither Disable nor the typed 9 was stored.
    EXPECT_EQ(dlg.formatParameter(), L"0,5,1,3");
}

// m_parameter is set directly, with no program path. The 1500-character text is shown cut to its
// first 1023 characters, yet Cancel leaves the member holding all 1500. An empty text is taken on
// OK, and Cancel after typing keeps the old text.
TEST_F(ParameterDialog, CustomizeShowsTheTextAndKeepsAtMost1023Characters)
{
    const std::wstring longText(1500, L'p');
    struct Case {
        std::wstring parameter;
        std::wstring shown;
        const wchar_t* typed; // null: keep
        bool ok;
        std::wstring result;
    } cases[] = {
        {L"/mode fast", L"/mode fast", L"/mode slow -v", true, L"/mode slow -v"},
        {L"/mode fast", L"/mode fast", L"", true, L""},
        {L"/mode fast", L"/mode fast", L"changed", false, L"/mode fast"},
        // Shown cut to what is stored; too long beside any program, so
        // only Cancel ends it (the refusal itself is the test below).
        {longText, longText.substr(0, 1023), nullptr, false, longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.parameter.substr(0, 20)));
        CustomizeSettingsDlg dlg;
        dlg.m_parameter = c.parameter;
        INT_PTR r = runDriven(dlg, L"Customize Parameter Settings", [&](HWND h) {
            EXPECT_EQ(itemText(h, IDC_CUSTOMIZE_PARAMETER), c.shown);
            if (c.typed)
                SetDlgItemTextW(h, IDC_CUSTOMIZE_PARAMETER, c.typed);
            // parameter is a std::wstring compared by value and matches the first three cases.
            // typed is a pointer compared by address, so only the first case is photographed.
            if (c.parameter == cases[0].parameter && c.typed == cases[0].typed)
                screenshot(h, L"dialog_customize_settings.png");
            PostMessageW(h, WM_COMMAND, c.ok ? IDOK : IDCANCEL, 0);
        });
        EXPECT_EQ(r, c.ok ? IDOK : IDCANCEL);
        EXPECT_EQ(dlg.m_parameter, c.result);
    }
}

// OK takes a parameter only when the service can hand it, beside the
// button's program, to the customization tool: the path and parameter
// together fit 993 characters of its line, each quote or backslash counted
// twice. Anything longer brings one box naming the limit, and the dialog
// stays open with nothing taken.
TEST_F(ParameterDialog, CustomizeRefusesAParameterTheToolsCommandCannotHold)
{
    // The path is 26 characters, and each of its three backslashes counts twice. 29 + 964 x's is
    // exactly 993 and is taken, while 965 makes 994 and 990 makes 1019. A leading quote costs 2,
    // giving 2 + 963 + 29 = 994. A trailing backslash after 962 x's gives 964 + 29 = 993. With no
    // program only the parameter counts: 993 '%' pass, and 994 non-ASCII letters count one each.
    const std::wstring path = L"C:\\Apps\\100% tools\\Rec.exe"; // 29 with its three backslashes
    struct Case {
        const char* what;
        std::wstring appPath, typed;
        size_t counted; // 0: taken
    } cases[] = {
        {"the reported record", path, std::wstring(990, L'x'), 1019},
        {"the longest beside the path", path, std::wstring(964, L'x'), 0},
        {"one more", path, std::wstring(965, L'x'), 994},
        {"a quote counts twice", path, L"\"" + std::wstring(963, L'x'), 994},
        {"a backslash too", path, std::wstring(962, L'x') + L"\\", 0},
        {"no program yet", L"", std::wstring(993, L'%'), 0},
        {"no program, one more", L"", std::wstring(994, L'\u00e9'), 994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomizeSettingsDlg dlg;
        dlg.m_appPath = c.appPath;
        dlg.m_parameter = L"/old";
        bool refused = false, stayedOpen = false;
        const std::wstring box = L"together they may have at most 993 characters, a quote or backslash counting as "
                                 L"two. These have " +
                                 std::to_wstring(c.counted) + L".";
        INT_PTR r = runDriven(dlg, L"Customize Parameter Settings", [&](HWND h) {
            SetDlgItemTextW(h, IDC_CUSTOMIZE_PARAMETER, c.typed.c_str());
            pressOK(h);
            // With counted 0, OK is expected to end the dialog, so the driver has nothing more to
            // do.
            if (!c.counted)
                return;
            refused = closeMessageBox(box.c_str());
            // Without the box, the failure lists the windows of the dialog's thread. Cancel is
            // still posted, so doModal returns either way.
            if (!refused)
                ADD_FAILURE() << "no box saying \"" << kh_test::utf8(box.c_str()) << "\"; the dialog thread's windows:"
                              << cfg_test::threadWindows(GetWindowThreadProcessId(h, nullptr));
            // IsWindow alone is also true of a hidden dialog, so the window must still be shown as
            // well.
            stayedOpen = IsWindow(h) && IsWindowVisible(h);
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        if (c.counted) {
            EXPECT_TRUE(refused);
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(r, IDCANCEL);
            // The refused text never reaches m_parameter, which keeps "/old" as set before the
            // dialog opened.
            EXPECT_EQ(dlg.m_parameter, L"/old");
        } else {
            EXPECT_EQ(r, IDOK);
            EXPECT_EQ(dlg.m_parameter, c.typed);
        }
    }
}

// The system's open-file dialog in the test's single-threaded apartment: a
// typed file name comes back as the full path; cancel gives nothing.
TEST_F(ParameterDialog, ExeFileDialogGivesTheChosenPath)
{
    // The open-file dialog runs with COM on this thread, so the test stops if the apartment could
    // not be entered.
    wl::ComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.result()));
    kh_test::ScratchDir dir(L"browse");
    // The files hold only a few bytes. The second case shows that showExeFileDialog itself also
    // returns a .bat path.
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"app.EXE"), "MZ"));
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"run.bat"), "@echo off"));
    struct Case {
        std::wstring typed; // empty: cancel
        bool chosen;
    } cases[] = {{dir.file(L"app.EXE"), true}, {dir.file(L"run.bat"), true}, {L"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.typed));
        // The driver is built by hand here because showExeFileDialog is a plain function, with no
        // wl::Dialog to pass to runDriven.
        cfg_test::DialogDriver driver(L"Open", [&](HWND h) {
            HWND name = cfg_test::fileNameBox(h);
            EXPECT_NE(name, nullptr);
            // Typing the full path into the file-name box and posting IDOK chooses that file. An
            // empty typed text, or no box found, cancels instead.
            if (!c.typed.empty() && name) {
                SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
                if (c.typed == cases[0].typed)
                    screenshot(h, L"dialog_browse_exe.png");
                PostMessageW(h, WM_COMMAND, IDOK, 0);
            } else {
                PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            }
        });
        // Starts as "unchanged" so the cancel case can show that PATH is left untouched.
        std::wstring path = L"unchanged";
        // Blocks this thread while the system dialog is up, as doModal does in runDriven.
        bool chosen = showExeFileDialog(nullptr, path);
        driver.finish();
        // Confirms the driver actually found the Open dialog, rather than the call returning some
        // other way.
        EXPECT_TRUE(driver.seen());
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(path, c.chosen ? c.typed : std::wstring(L"unchanged"));
    }
}
