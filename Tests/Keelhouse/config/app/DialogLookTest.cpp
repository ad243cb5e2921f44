// The program's dialogs as a user meets them over the full-screen screen:
// centred on the screen, every label whole in its control, Enter and Esc
// acting as OK and Cancel.
#include "CAboutDlg.h"
#include "CDialogSettings.h"
#include "CScannerSettingsDlg.h"
#include "CSetHotKeyDlg.h"
#include "CustomizeSettingsDlg.h"
#include "QMReg.h"
#include "WlWindow.h"

#include "ConfigTestSupport.h"
#include "DialogDriver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A full-screen window like the configuration screen, owner of the dialogs.
class Screen : public wl::Window {
public:
    Screen()
    {
        // Covers the primary screen's full size as a topmost popup with no owner, so each dialog
        // opens over a window the way the configuration screen would sit under it.
        create(WS_EX_TOPMOST, L"screen", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN), nullptr, 0);
    }
    // Destroys the window when the test ends, so the next test starts with a window of its own.
    ~Screen() override { destroy(); }
};

std::wstring classOf(HWND h)
{
    // Thirty-two characters is enough for the only class names compared later, "Static" and
    // "Button".
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    return cls;
}

// The labels of DIALOG that its controls do not show whole, with their
// widths: each text measured in the control's own font against the room the
// control gives it.
std::vector<std::string> cutLabels(HWND dialog)
{
    // A captureless lambda can't reach locals, so the results travel to it through the LPARAM as a
    // pointer to this struct.
    struct Walk {
        std::vector<std::string> cut;
    } walk;
    // EnumChildWindows visits every descendant, so controls inside nested child windows are
    // measured too.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            std::wstring cls = classOf(child);
            LONG style = static_cast<LONG>(GetWindowLongPtrW(child, GWL_STYLE));
            wchar_t text[128] = {};
            // Labels longer than 127 characters come back truncated and are measured short.
            SendMessageW(child, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text));
            // Only static and button labels are checked; other classes lay out their text
            // differently.
            if (!text[0] || (cls != L"Static" && cls != L"Button"))
                return TRUE;
            // An icon static's text names its icon and is never drawn as a label.
            if (cls == L"Static" && (style & SS_TYPEMASK) == SS_ICON)
                return TRUE;
            RECT rc;
            GetClientRect(child, &rc);
            HDC dc = GetDC(child);
            // Measure in the font the control draws with, not in the default font of its device
            // context.
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
            SIZE size = {};
            GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
            TEXTMETRICW tm = {};
            GetTextMetricsW(dc, &tm);
            // The old font goes back into the context before it is released.
            SelectObject(dc, old);
            ReleaseDC(child, dc);
            // GetClientRect starts at zero, so right is the width; buttons then lose their frame
            // or box.
            int room = rc.right;
            if (cls == L"Button") {
                LONG kind = style & BS_TYPEMASK;
                if (kind == BS_GROUPBOX)
                    room -= 2 * tm.tmAveCharWidth;
                else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                         kind == BS_AUTORADIOBUTTON)
                    room -= 13 + tm.tmAveCharWidth / 2; // the box and the gap after it
                else
                    room -= 4;
            }
            // A 90-pixel label in that check box is recorded as "… needs 90 of 84" instead of
            // failing at once, and TRUE keeps the walk going.
            if (size.cx > room)
                w->cut.push_back(kh_test::utf8(text) + " needs " + std::to_string(size.cx) + " of " +
                                 std::to_string(room));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.cut;
}

void pressKey(WORD vk)
{
    INPUT in[2] = {};
    // A key-down and a key-up of the same key make one press; SendInput delivers it to whatever
    // window has the focus.
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

// Settings as a user who is not an administrator meets it: with one more line.
INT_PTR runSettingsAsStandardUser(HWND owner)
{
    // The token query and the standard-user flag are set before the dialog is built and reset
    // after it closes, so the other cases see an administrator.
    QMReg::setQueryUserTokenForTest(kh_test::consoleUserToken);
    kh_test::standardConsoleUser() = true;
    CDialogSettings d;
    INT_PTR result = d.doModal(owner);
    kh_test::standardConsoleUser() = false;
    QMReg::setQueryUserTokenForTest(nullptr);
    return result;
}

struct DialogCase {
    // Shown in SCOPED_TRACE to say which dialog failed.
    const char* name;
    // The caption DialogDriver waits for to find the open dialog.
    const wchar_t* caption;
    // Builds the dialog, runs it modally and returns its result, such as IDOK or IDCANCEL.
    std::function<INT_PTR(HWND owner)> run;
};

std::vector<DialogCase> dialogs()
{
    return {
        {"hot key", L"Set Hot Key",
         [](HWND owner) {
             CSetHotKeyDlg d;
             d.parseParameter(L"17,0,0,0,65,0,1");
             return d.doModal(owner);
         }},
        {"scanner", L"Scanner Settings",
         [](HWND owner) {
             CScannerSettingsDlg d;
             d.parseParameter(L"0,14,1,5");
             return d.doModal(owner);
         }},
        {"customize", L"Customize Parameter Settings",
         [](HWND owner) {
             CustomizeSettingsDlg d;
             return d.doModal(owner);
         }},
        {"settings", L"Settings",
         [](HWND owner) {
             CDialogSettings d;
             return d.doModal(owner);
         }},
        {"settings, standard user", L"Settings", runSettingsAsStandardUser},
        {"about", L"About Quillmark",
         [](HWND owner) {
             CAboutDlg d;
             return d.doModal(owner);
         }},
    };
}

} // namespace

TEST(Dialogs, OpenCentredOnTheScreenWithEveryLabelWhole)
{
    Screen screen;
    ASSERT_TRUE(screen.hwnd());
    for (const DialogCase& c : dialogs()) {
        SCOPED_TRACE(c.name);
        RECT rect = {};
        std::vector<std::string> cut;
        // The dialog is measured while open; the cancel is posted, so the dialog's own loop closes
        // it.
        cfg_test::DialogDriver driver(c.caption, [&](HWND h) {
            GetWindowRect(h, &rect);
            cut = cutLabels(h);
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        // Blocks until the dialog closes.
        c.run(screen.hwnd());
        driver.finish();
        // Fails if no window with the caption ever appeared.
        ASSERT_TRUE(driver.seen());
        MONITORINFO mi = {};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(screen.hwnd(), MONITOR_DEFAULTTOPRIMARY), &mi);
        const RECT& work = mi.rcWork;
        // Sums of the edges are compared to avoid halving: a tolerance of 2 is one pixel of
        // centre. Example: a work area of 0..1920 and a dialog at 660..1260 both sum to 1920.
        EXPECT_LE(std::abs((rect.left + rect.right) - (work.left + work.right)), 2)
            << rect.left << "," << rect.right;
        EXPECT_LE(std::abs((rect.top + rect.bottom) - (work.top + work.bottom)), 2)
            << rect.top << "," << rect.bottom;
        // Each cut label is reported on its own, and the loop goes on to the other dialogs.
        for (const std::string& label : cut)
            ADD_FAILURE() << "label cut: " << label;
    }
}

TEST(Dialogs, EnterIsOkAndEscIsCancel)
{
    Screen screen;
    ASSERT_TRUE(screen.hwnd());
    struct Key {
        WORD vk;
        INT_PTR result;
    } keys[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
    for (const DialogCase& c : dialogs()) {
        for (const Key& k : keys) {
            SCOPED_TRACE(testing::Message() << c.name << " key " << k.vk);
            cfg_test::DialogDriver driver(c.caption, [&](HWND h) {
                // The key goes wherever the system sends a user's keys.
                kh_test::waitFor([&] { return GetForegroundWindow() == h; }, 3000);
                pressKey(k.vk);
                // Waiting for the window to go keeps the callback from ending while the dialog
                // still runs.
                kh_test::waitFor([&] { return !IsWindow(h); }, 3000);
            });
            INT_PTR result = c.run(screen.hwnd());
            driver.finish();
            ASSERT_TRUE(driver.seen());
            // Enter must close the dialog with IDOK and Esc with IDCANCEL.
            EXPECT_EQ(result, k.result);
        }
    }
}
