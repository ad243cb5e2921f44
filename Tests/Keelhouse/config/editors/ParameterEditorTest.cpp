// The parameter editors on a panel of three info items: what a stored
// parameter shows, what a tap or a dialog writes, and when nothing is
// written. Screenshots of every editor.
#include "HvnFunctionInfoControl000bBrightness.h"
#include "HvnFunctionInfoControlFactory.h"
#include "HvnFunctionInfoItem.h"
#include "HvnFunctionInfoRadioControl.h"
#include "HvnFunctionInfoControl0002Customize.h"
#include "HvnFunctionInfoControl000cHotKey.h"
#include "HvnFunctionInfoControl000dScanner.h"
#include "WindowText.h"
#include "WlCom.h"
#include "resource.h"

#include "ConfigTestSupport.h"
#include "DialogDriver.h"
#include "PaintProbe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using cfg_test::Host;

// One listener call: the function name, program path and parameter handed to the listener.
struct Change {
    std::wstring function, appPath, appParameter;
};

// CONTEXT is the vector given to addChangeListener. Each call appends one Change, so a test can
// count how many writes one tap caused.
void record(void* context, const std::wstring& function, const std::wstring& appPath,
            const std::wstring& appParameter)
{
    static_cast<std::vector<Change>*>(context)->push_back(Change{function, appPath, appParameter});
}

// The info panel as the layer lays it out: three rows, an editor beside or
// on the Parameter row.
class Panel {
public:
    // A 1100 by 260 host in the theme's background holds three 60-pixel rows spaced 75 pixels
    // apart. Row i spans 20 + 75i to 80 + 75i, so the Parameter row ends at 230. Control ids run
    // from 4618 to 4620. The layout fields are set directly after create, with each value area
    // running from 150 to 770 inside its row.
    explicit Panel(int theme) : host(1100, 260, hvn::background(theme)), m_theme(theme)
    {
        const wchar_t* titles[] = {L"Function", L"AppPath", L"Parameter"};
        HvnFunctionInfoItem* items[] = {&function, &appPath, &parameter};
        for (int i = 0; i < 3; ++i) {
            RECT r = {20, 20 + i * 75, 820, 20 + i * 75 + 60};
            items[i]->create(host.hwnd(), 4618 + i, r, titles[i], L"", 20);
            items[i]->m_rect = r;
            items[i]->m_titleWidth = 90;
            items[i]->m_valueRect = RECT{150, 0, 770, 60};
            items[i]->setTheme(theme);
        }
    }
    // Destroys the editor's windows while the host still exists; the unique_ptr then deletes the
    // object.
    ~Panel()
    {
        if (editor)
            editor->destroy();
    }

    // The editor of CODE, created, themed, laid out and showing RECORD.
    HvnFunctionInfoControlBase* make(DWORD code)
    {
        // reset deletes any earlier editor object, and tests destroy its windows before calling
        // make again. setItems gives the editor the three rows, and record is registered with the
        // changes vector. Control ids start at 0x2200 and are passed by address to create. layout
        // gets the rectangle of all three rows, from 20 to 230.
        editor.reset(HvnFunctionInfoControlFactory::create(code));
        editor->setItems(&function, &appPath, &parameter);
        editor->addChangeListener(&record, &changes);
        UINT next = 0x2200;
        EXPECT_TRUE(editor->create(host.hwnd(), &next));
        editor->setTheme(m_theme);
        RECT panel = {20, 20, 820, 230};
        editor->layout(panel);
        return editor.get();
    }
    // Fills all three rows from F and clears m_showText before the editor's show, leaving it to
    // the editor whether the Parameter row shows its text. The radio editors keep it hidden; the
    // hot-key and customize editors turn it on. The 30 ms pump lets posted messages and painting
    // run.
    void show(const FuncData& f)
    {
        function.setText(f.Name);
        appPath.setText(f.AppPath);
        parameter.setText(f.AppParameter);
        parameter.m_showText = FALSE;
        editor->show(f);
        cfg_test::pump(30);
    }
    // Null for editors that are not radio editors, which is why tests check it before use.
    HvnFunctionInfoRadioControl* radios() { return dynamic_cast<HvnFunctionInfoRadioControl*>(editor.get()); }

    Host host;
    HvnFunctionInfoItem function, appPath, parameter;
    std::unique_ptr<HvnFunctionInfoControlBase> editor;
    std::vector<Change> changes;

private:
    int m_theme;
};

// Id and FunctionCode both take CODE. The fixed program path is what tests expect to find in each
// Change.
FuncData funcOf(DWORD code, const std::wstring& parameter, const std::wstring& name = L"Function")
{
    FuncData f;
    f.Id = code;
    f.FunctionCode = code;
    f.Name = name;
    f.AppPath = L"C:\\Tools\\tool.exe";
    f.AppParameter = parameter;
    return f;
}

// Sent, not posted, so the editor's click handling has run by the time tap returns. When the tap
// opens a dialog, tap blocks until that dialog closes, which is why each DialogDriver is built
// before the tap.
void tap(HWND h)
{
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

// Fixed answers for the Modern Standby query, installed per test through
// setModernStandbyQueryForTest.
bool modernStandby()
{
    return true;
}

bool noModernStandby()
{
    return false;
}

class Editors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gdiplus.start()); }
    wl::GdiplusSession m_gdiplus;
};

} // namespace

// A stored text marks the choice equal to it; tapping another writes it,
// tapping the marked one writes nothing.
TEST_F(Editors, RadioEditorsMarkTheStoredChoiceAndWriteOnlyAChange)
{
    // Matching is exact, so "up" marks nothing on the volume editor. Tapping the choice already
    // marked, "Mute" or "Turn Off All Connections", writes nothing. Tapping another choice writes
    // its text with the shown name and path; for example, Brightness tapped at 0 after "On/Off"
    // writes "Up".
    struct Case {
        DWORD code;
        const wchar_t* stored;
        int marked;
        int tapped;
        const wchar_t* written; // null: nothing
    } cases[] = {
        {0x04, L"IE", 1, 0, L"Edge"},
        {0x05, L"Down", 1, 2, L"Mute"},
        {0x05, L"up", -1, 0, L"Up"},
        {0x05, L"Mute", 2, 2, nullptr},
        {0x07, L"90 Degrees", 0, 2, L"270 Degrees"},
        {0x0B, L"On/Off", 4, 0, L"Up"},
        {0x14, L"Max", 2, 3, L"Min"},
        {0x0F, L"Keep WiFi Only", 0, 1, L"Keep 3G/4G Only"},
        {0x16, L"Turn Off All Connections", 2, 2, nullptr},
        {0x11, L"Left", 0, 3, L"Down"},
    };
    // With no Modern Standby, the brightness editor shows all its radios, so the visibility loop
    // below holds for every code. The query is reset to nullptr at the end.
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(&noModernStandby);
    Panel panel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << kh_test::utf8(c.stored));
        // A new editor for each case; the previous one's windows were destroyed at the end of the
        // last pass.
        panel.make(c.code);
        HvnFunctionInfoRadioControl* editor = panel.radios();
        ASSERT_NE(editor, nullptr);
        panel.show(funcOf(c.code, c.stored, L"Name"));
        EXPECT_EQ(editor->markedChoice(), c.marked);
        EXPECT_FALSE(panel.parameter.m_showText);
        for (size_t i = 0; i < editor->choiceCount(); ++i)
            EXPECT_TRUE(IsWindowVisible(editor->radio(i)->hwnd())) << i;
        panel.changes.clear();
        tap(editor->radio(c.tapped)->hwnd());
        EXPECT_EQ(editor->markedChoice(), c.tapped);
        if (c.written) {
            ASSERT_EQ(panel.changes.size(), 1u);
            EXPECT_EQ(panel.changes[0].function, L"Name");
            EXPECT_EQ(panel.changes[0].appPath, L"C:\\Tools\\tool.exe");
            EXPECT_EQ(panel.changes[0].appParameter, c.written);
        } else {
            EXPECT_TRUE(panel.changes.empty());
        }
        // A record of another code leaves the marks; hide hides every radio.
        panel.editor->show(funcOf(0x01, L"Up"));
        EXPECT_EQ(editor->markedChoice(), c.tapped);
        panel.editor->hide();
        for (size_t i = 0; i < editor->choiceCount(); ++i)
            EXPECT_FALSE(IsWindowVisible(editor->radio(i)->hwnd())) << i;
        // The windows go here; make's reset deletes the object on the next pass.
        panel.editor->destroy();
    }
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(nullptr);
}

// The marks belong to the shown record: after one button's known choice,
// another's parameter that no choice names shows no mark, and tapping the
// choice that was marked before writes it.
TEST_F(Editors, AParameterNoChoiceNamesShowsNoMarkAndAnyChoiceCanBeTaken)
{
    // Each case first shows a known parameter to mark a choice, then one that no choice names.
    // These are "up" in the wrong case, "45 Degrees", an empty brightness text, and "26" with no
    // second field. The mark is cleared, and re-tapping the old choice writes once.
    struct Case {
        DWORD code;
        const wchar_t* before;
        const wchar_t* unknown;
        int tapped; // the choice BEFORE marked
    } cases[] = {
        {0x05, L"Down", L"up", 1},
        {0x07, L"180 Degrees", L"45 Degrees", 1},
        {0x0B, L"Max", L"", 2},
        {0x1A, L"26,Disable Touch Only", L"26", 0},
    };
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(&noModernStandby);
    Panel panel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << kh_test::utf8(c.unknown));
        panel.make(c.code);
        HvnFunctionInfoRadioControl* editor = panel.radios();
        ASSERT_NE(editor, nullptr);
        panel.show(funcOf(c.code, c.before, L"Name"));
        // An ASSERT, because the tap below tests anything only if the tapped choice really was the
        // marked one.
        ASSERT_EQ(editor->markedChoice(), c.tapped);
        panel.show(funcOf(c.code, c.unknown, L"Name"));
        EXPECT_EQ(editor->markedChoice(), -1);
        panel.changes.clear();
        tap(editor->radio(c.tapped)->hwnd());
        EXPECT_EQ(editor->markedChoice(), c.tapped);
        EXPECT_EQ(panel.changes.size(), 1u);
        panel.editor->destroy();
    }
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(nullptr);
}

// The Parameter item's outline ends in a rounded end at its right; the radios
// on the item end left of it, so it is drawn whole: the item with its radios
// shows the same pixels there as the item alone. Item sizes as the layer
// gives them on a large and a small screen.
TEST_F(Editors, RadioEditorsLeaveTheRightEndOfTheParameterFrame)
{
    // With no Modern Standby, no brightness radio is hidden, so all five are checked against the
    // frame.
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(&noModernStandby);
    struct Size {
        int width, height;
    } sizes[] = {{800, 60}, {520, 38}};
    const DWORD codes[] = {0x04, 0x05, 0x07, 0x0B, 0x0F, 0x11, 0x1A};
    for (const Size& z : sizes) {
        for (int theme : {0, 1}) {
            Panel panel(theme);
            // For 60-pixel rows, m is 29, the title is 14 × 9 = 126 wide and the value area starts
            // at 186. For 38-pixel rows, m is 18, the title is 81 wide and the value area starts
            // at 119.
            int m = static_cast<int>(z.height * 0.5 - 1);
            HvnFunctionInfoItem* items[] = {&panel.function, &panel.appPath, &panel.parameter};
            for (int i = 0; i < 3; ++i) {
                RECT r = {20, 20 + i * (z.height + 5), 20 + z.width, 20 + i * (z.height + 5) + z.height};
                // The item windows are moved and resized, and their layout fields are set to the
                // same sizes.
                MoveWindow(items[i]->hwnd(), r.left, r.top, z.width, z.height, TRUE);
                items[i]->m_rect = r;
                items[i]->m_textHeight = m;
                items[i]->m_titleWidth = (m / 2) * 9;
                items[i]->m_valueRect = RECT{z.height + items[i]->m_titleWidth, 0, z.width, z.height};
            }
            for (DWORD code : codes) {
                SCOPED_TRACE(testing::Message() << "code " << code << ", item " << z.width << "x" << z.height
                                                << ", theme " << theme);
                panel.make(code);
                panel.show(funcOf(code, L"", L"Name"));
                HWND item = panel.parameter.hwnd();
                // Both bitmaps start as the item printed alone; only withRadios then gets the
                // radios drawn over it.
                cfg_test::Dib alone(z.width, z.height), withRadios(z.width, z.height);
                alone.print(item);
                withRadios.print(item);
                // The radios over the item as the screen shows them.
                for (HWND child = GetWindow(item, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    if (!IsWindowVisible(child))
                        continue;
                    RECT rc;
                    GetWindowRect(child, &rc);
                    // Converts the rectangle's two corners from screen coordinates to the item's
                    // client coordinates, where the Dib pixels are.
                    MapWindowPoints(nullptr, item, reinterpret_cast<POINT*>(&rc), 2);
                    cfg_test::Dib radio(rc.right - rc.left, rc.bottom - rc.top);
                    radio.print(child);
                    BitBlt(withRadios.dc(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, radio.dc(), 0, 0,
                           SRCCOPY);
                }
                // Flushes batched GDI calls so the BitBlt results are in the bitmaps before any
                // pixel is read.
                GdiFlush();
                // The rounded end: from the left of its arc to the item's edge.
                int from = z.width - z.height / 2 - 4;
                int outline = 0, covered = 0;
                for (int y = 0; y < z.height; ++y)
                    for (int x = from; x < z.width; ++x) {
                        outline += cfg_test::colourNear(alone.at(x, y), hvn::foreground(theme), 60) ? 1 : 0;
                        covered += alone.at(x, y) != withRadios.at(x, y) ? 1 : 0;
                    }
                // Finding more foreground-coloured pixels than the item is high shows the end is
                // really drawn, so a covered count of zero below means something.
                EXPECT_GT(outline, z.height) << "the item draws its rounded end";
                EXPECT_EQ(covered, 0) << "pixels of the rounded end painted over by a radio";
                panel.editor->destroy();
                // Deletes the object, so the next make starts fresh and the Panel destructor finds
                // no editor.
                panel.editor.reset();
            }
        }
    }
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(nullptr);
}

TEST_F(Editors, BrightnessHidesOnOffOnModernStandbyButKeepsItsMark)
{
    // The Panel is made once, and each pass builds a fresh editor after setting the query. On
    // Modern Standby, On/Off (choice 4) is hidden yet still marked from "On/Off"; choices 0 to 3
    // stay visible either way.
    Panel panel(1);
    for (bool standby : {true, false}) {
        SCOPED_TRACE(standby);
        HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(standby ? &modernStandby
                                                                                   : &noModernStandby);
        panel.make(0x0B);
        panel.show(funcOf(0x0B, L"On/Off"));
        HvnFunctionInfoRadioControl* editor = panel.radios();
        EXPECT_EQ(editor->markedChoice(), 4);
        EXPECT_EQ(IsWindowVisible(editor->radio(4)->hwnd()) != FALSE, !standby);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(IsWindowVisible(editor->radio(i)->hwnd())) << i;
        panel.editor->destroy();
    }
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(nullptr);
    // Wine's own answer: no Modern Standby.
    EXPECT_FALSE(HvnFunctionInfoControl000bBrightness::isSupportModernStandby());
}

TEST_F(Editors, TouchSwitchChangesValueOneOfTheShownParameter)
{
    // The second comma field names the choice, and it is the field replaced; fields before and
    // after it are kept, as "5,...,x" shows.
    struct Case {
        const wchar_t* stored;
        int marked;
        int tapped;
        const wchar_t* written;
    } cases[] = {
        {L"26,Disable Touch Only", 0, 1, L"26,Disable Both Touch and Pen"},
        {L"5,Disable Touch Only,x", 0, 1, L"5,Disable Both Touch and Pen,x"},
        {L"26,", -1, 0, L"26,"},
        {L"a,b,", -1, 0, L"a,Disable Touch Only"},
        // The marked one again still hands the text on: the listener decides.
        {L"26,Disable Both Touch and Pen", 1, 1, L"26,Disable Both Touch and Pen"},
    };
    Panel panel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.stored));
        panel.make(0x1A);
        panel.show(funcOf(0x1A, c.stored));
        HvnFunctionInfoRadioControl* editor = panel.radios();
        EXPECT_EQ(editor->markedChoice(), c.marked);
        // The row keeps the stored text even though m_showText is false, so the text is held but
        // not drawn.
        EXPECT_EQ(panel.parameter.m_text, c.stored);
        EXPECT_FALSE(panel.parameter.m_showText);
        panel.changes.clear();
        tap(editor->radio(c.tapped)->hwnd());
        ASSERT_EQ(panel.changes.size(), 1u);
        EXPECT_EQ(panel.changes[0].appParameter, c.written);
        EXPECT_EQ(editor->markedChoice(), c.tapped);
        panel.editor->destroy();
    }
}

TEST_F(Editors, HotKeyShowsTheCombinationAndWritesTheDialogsChange)
{
    // "17,18,0,0,46,1,0" is shown as "Ctrl + Alt + Delete". OK with no change writes nothing,
    // while adding Shift writes 16 in its field. A six-field text shows nothing, and since the
    // dialog's defaults differ from it, OK alone writes "0,0,0,0,0,0,1".
    struct Case {
        const wchar_t* stored;
        const wchar_t* shown;
        bool addShift; // in the dialog
        const wchar_t* written; // null: nothing
    } cases[] = {
        {L"17,18,0,0,46,1,0", L"Ctrl + Alt + Delete", true, L"17,18,16,0,46,1,0"},
        {L"17,0,16,0,65,0,1", L"Ctrl + Shift + A", false, nullptr},
        {L"0,0,0,91,0,0,1", L"Win + ", false, nullptr},
        {L"0,0,0,91,0,0", L"", false, L"0,0,0,0,0,0,1"},
    };
    Panel panel(0);
    // One editor serves every case, and only show changes between them. The static_cast relies on
    // code 0x0C giving the hot-key editor.
    panel.make(0x0C);
    HvnButton& settings = static_cast<HvnFunctionInfoControl000cHotKey*>(panel.editor.get())->m_appParameterSetButton;
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.stored));
        panel.show(funcOf(0x0C, c.stored));
        EXPECT_EQ(panel.parameter.m_text, c.shown);
        EXPECT_TRUE(panel.parameter.m_showText);
        EXPECT_TRUE(IsWindowVisible(settings.hwnd()));
        panel.changes.clear();
        cfg_test::DialogDriver driver(L"Set Hot Key", [&](HWND h) {
            if (c.addShift)
                SendDlgItemMessageW(h, IDC_HOTKEY_SHIFT, BM_SETCHECK, BST_CHECKED, 0);
            PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        // The settings button opens the dialog modally on this thread; the driver closes it from
        // its own thread.
        tap(settings.hwnd());
        driver.finish();
        EXPECT_TRUE(driver.seen());
        if (c.written) {
            ASSERT_EQ(panel.changes.size(), 1u);
            EXPECT_EQ(panel.changes[0].appParameter, c.written);
            EXPECT_EQ(panel.changes[0].appPath, L"C:\\Tools\\tool.exe");
        } else {
            EXPECT_TRUE(panel.changes.empty());
        }
    }
}

TEST_F(Editors, ScannerShowsTheLongPushAndWritesTheDialogsChange)
{
    // "0,3" shows only Disable. "7,5,1,10" with OK at once still writes "1,5,1,10", which differs
    // from what is stored, while "1,5,1,10" writes nothing. With "0,3", the typed 2 is written
    // even though Enable stays off, giving "0,0,0,2".
    struct Case {
        const wchar_t* stored;
        const wchar_t* shown;
        const wchar_t* typed; // seconds typed in the dialog, null: OK at once
        const wchar_t* written;
    } cases[] = {
        {L"0,3,1,5", L"Long Push as Security: Enable,  Long Push Time: 5(s)", L"8", L"0,3,1,8"},
        {L"0,3", L"Long Push as Security: Disable", L"2", L"0,0,0,2"},
        {L"7,5,1,10", L"Long Push as Security: Enable,  Long Push Time: 10(s)", nullptr, L"1,5,1,10"},
        {L"1,5,1,10", L"Long Push as Security: Enable,  Long Push Time: 10(s)", nullptr, nullptr},
    };
    Panel panel(1);
    panel.make(0x0D);
    HvnButton& settings = static_cast<HvnFunctionInfoControl000dScanner*>(panel.editor.get())->m_appParameterSetButton;
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.stored));
        panel.show(funcOf(0x0D, c.stored));
        EXPECT_EQ(panel.parameter.m_text, c.shown);
        panel.changes.clear();
        cfg_test::DialogDriver driver(L"Scanner Settings", [&](HWND h) {
            if (c.typed)
                SetDlgItemTextW(h, IDC_SCANNER_TIME, c.typed);
            PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        tap(settings.hwnd());
        driver.finish();
        if (c.written) {
            ASSERT_EQ(panel.changes.size(), 1u);
            EXPECT_EQ(panel.changes[0].appParameter, c.written);
        } else {
            EXPECT_TRUE(panel.changes.empty());
        }
    }
}

TEST_F(Editors, CustomizeBrowsesForAProgramAndEditsItsParameter)
{
    wl::ComApartment apartment;
    kh_test::ScratchDir dir(L"custom");
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"app.EXE"), "MZ"));
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"run.bat"), "@echo off"));
    Panel panel(0);
    panel.make(0x02);
    auto* editor = static_cast<HvnFunctionInfoControl0002Customize*>(panel.editor.get());
    FuncData f = funcOf(0x02, L"/mode fast");
    // The stored path differs from the file's name only in letter case.
    f.AppPath = dir.file(L"APP.exe");
    panel.show(f);
    EXPECT_TRUE(panel.parameter.m_showText);
    EXPECT_EQ(panel.parameter.m_text, L"/mode fast");

    struct Browse {
        std::wstring typed;
        const wchar_t* refusal;
        bool written;
    } browses[] = {
        {dir.file(L"app.EXE"), nullptr, false}, // the same path in other letters
        {dir.file(L"run.bat"), L"Sorry, Only execute file could be launched.", false},
    };
    // Choosing the same file in other letters writes nothing. Choosing a .bat is refused with a
    // box and also writes nothing.
    for (const Browse& b : browses) {
        SCOPED_TRACE(kh_test::utf8(b.typed));
        panel.changes.clear();
        bool refused = false;
        cfg_test::DialogDriver driver(L"Open", [&](HWND h) {
            SendMessageW(cfg_test::fileNameBox(h), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(b.typed.c_str()));
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            if (b.refusal)
                refused = cfg_test::closeMessageBox(b.refusal);
        });
        tap(editor->m_appPathSetButton.hwnd());
        driver.finish();
        EXPECT_EQ(refused, b.refusal != nullptr);
        EXPECT_TRUE(panel.changes.empty());
    }
    // Only the AppPath row's text changes here, not the shown record. The next browse still
    // writes, so that row's text is what the choice is compared with.
    panel.appPath.setText(dir.file(L"old.exe"));
    panel.changes.clear();
    {
        cfg_test::DialogDriver driver(L"Open", [&](HWND h) {
            SendMessageW(cfg_test::fileNameBox(h), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(dir.file(L"app.EXE").c_str()));
            PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        tap(editor->m_appPathSetButton.hwnd());
        driver.finish();
    }
    ASSERT_EQ(panel.changes.size(), 1u);
    // The write carries the newly chosen path and keeps the shown parameter.
    EXPECT_EQ(panel.changes[0].appPath, dir.file(L"app.EXE"));
    EXPECT_EQ(panel.changes[0].appParameter, L"/mode fast");

    // "/MODE FAST" differs from the shown parameter only in case and writes nothing; "/mode slow"
    // is written as typed.
    struct Settings {
        const wchar_t* typed;
        const wchar_t* written; // null: nothing
    } settings[] = {{L"/MODE FAST", nullptr}, {L"/mode slow", L"/mode slow"}};
    for (const Settings& s : settings) {
        SCOPED_TRACE(kh_test::utf8(s.typed));
        panel.changes.clear();
        cfg_test::DialogDriver driver(L"Customize Parameter Settings", [&](HWND h) {
            // The dialog opens with the current parameter each time, whatever the previous pass
            // typed.
            EXPECT_EQ(getWindowText(GetDlgItem(h, IDC_CUSTOMIZE_PARAMETER)), L"/mode fast");
            SetDlgItemTextW(h, IDC_CUSTOMIZE_PARAMETER, s.typed);
            PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        tap(editor->m_appParameterSetButton.hwnd());
        driver.finish();
        if (s.written) {
            ASSERT_EQ(panel.changes.size(), 1u);
            EXPECT_EQ(panel.changes[0].appParameter, s.written);
        } else {
            EXPECT_TRUE(panel.changes.empty());
        }
    }
}

// Neither Browse nor Settings hands on a program and parameter that the
// service's command cannot hold (993 characters of the tool's line for the
// two): one box names the limit and nothing reaches a listener. What fits
// to the last character goes on.
TEST_F(Editors, CustomizeRefusesAProgramAndParameterTheToolsCommandCannotHold)
{
    // full holds x's up to 993 minus the path's count minus 2, then a quote that counts 2, so
    // beside shortPath the total is exactly 993. longPath is one letter longer and makes 994. The
    // ASSERT keeps the x count well above zero.
    wl::ComApartment apartment;
    kh_test::ScratchDir dir(L"customlen");
    const std::wstring shortPath = dir.file(L"a.exe"), longPath = dir.file(L"ab.exe");
    ASSERT_TRUE(kh_test::writeFileBytes(shortPath, "MZ"));
    ASSERT_TRUE(kh_test::writeFileBytes(longPath, "MZ"));
    ASSERT_LT(kh_test::toolLineChars(shortPath), 900u);
    // Fits beside the short path to the last character, not beside the long one.
    const std::wstring full = std::wstring(993 - kh_test::toolLineChars(shortPath) - 2, L'x') + L"\"";
    Panel panel(0);
    panel.make(0x02);
    auto* editor = static_cast<HvnFunctionInfoControl0002Customize*>(panel.editor.get());
    FuncData f = funcOf(0x02, full);
    f.AppPath = shortPath;
    panel.show(f);
    auto boxText = [](size_t counted) {
        return L"at most 993 characters, a quote or backslash counting as two. These have " +
               std::to_wstring(counted) + L".";
    };

    panel.changes.clear();
    bool refused = false;
    {
        cfg_test::DialogDriver driver(L"Open", [&](HWND h) {
            SendMessageW(cfg_test::fileNameBox(h), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longPath.c_str()));
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            // Browsing to longPath must be refused with a count of 994 and nothing written, so the
            // program stays shortPath, as the later writes show.
            refused = cfg_test::closeMessageBox(boxText(994).c_str());
        });
        tap(editor->m_appPathSetButton.hwnd());
        driver.finish();
    }
    EXPECT_TRUE(refused) << "Browse to a longer program: no box naming the limit";
    EXPECT_TRUE(panel.changes.empty());

    // Each variant starts from full. A leading '%' adds one, reaching 994. A backslash in place of
    // one x also adds one, for the same total. Two non-ASCII letters in place of two x's count one
    // each, so the text stays at 993 and is handed on.
    struct Settings {
        const char* what;
        std::wstring typed;
        size_t counted; // 0: handed on
    } settings[] = {
        {"one more", L"%" + full, 994},
        {"a backslash for a letter", L"\\" + full.substr(1), 994},
        {"non-ASCII to the last character", L"\u00e9\u4e2d" + full.substr(2), 0},
    };
    for (const Settings& s : settings) {
        SCOPED_TRACE(s.what);
        panel.changes.clear();
        bool boxSeen = false, stayedOpen = false;
        cfg_test::DialogDriver driver(L"Customize Parameter Settings", [&](HWND h) {
            SetDlgItemTextW(h, IDC_CUSTOMIZE_PARAMETER, s.typed.c_str());
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            if (!s.counted)
                return;
            boxSeen = cfg_test::closeMessageBox(boxText(s.counted).c_str());
            // IsWindow alone would also hold for a hidden dialog, so visibility is checked too
            // before Cancel is posted.
            stayedOpen = IsWindow(h) && IsWindowVisible(h);
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        tap(editor->m_appParameterSetButton.hwnd());
        driver.finish();
        if (s.counted) {
            EXPECT_TRUE(boxSeen) << "no box naming the limit";
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(panel.changes.empty());
        } else {
            ASSERT_EQ(panel.changes.size(), 1u);
            // The refused browse left the program at shortPath, and it is written with the
            // accepted parameter.
            EXPECT_EQ(panel.changes[0].appPath, shortPath);
            EXPECT_EQ(panel.changes[0].appParameter, s.typed);
        }
    }
}

// Every editor on the panel, filled in, in the dark and the light theme.
TEST_F(Editors, ScreenshotsOfEveryEditor)
{
    // The query is set before any Brightness editor is made, so its On/Off radio appears in the
    // shots.
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(&noModernStandby);
    struct Shot {
        DWORD code;
        const wchar_t* name;
        const wchar_t* parameter;
    } shots[] = {
        {0x02, L"Customize", L"/mode fast"},  {0x04, L"Browser", L"Edge"},
        {0x05, L"Volume", L"Down"},           {0x07, L"Screen Rotation", L"180 Degrees"},
        {0x0B, L"Brightness", L"On/Off"},     {0x0C, L"Hot Key", L"17,18,0,0,46,1,0"},
        {0x0D, L"Scanner", L"0,3,1,5"},       {0x0F, L"Network Switch", L"Keep 3G/4G Only"},
        {0x11, L"Smart Arrow", L"Right"},     {0x1A, L"Touch Switch", L"26,Disable Touch Only"},
    };
    for (int theme : {0, 1}) {
        for (const Shot& s : shots) {
            SCOPED_TRACE(kh_test::utf8(s.name));
            // A fresh Panel for each shot, so each picture holds only one editor in its own theme.
            Panel panel(theme);
            panel.make(s.code);
            panel.show(funcOf(s.code, s.parameter, s.name));
            // The whole host is invalidated and updated, then pumped for 150 ms, so the rows and
            // the editor are painted before capture.
            InvalidateRect(panel.host.hwnd(), nullptr, TRUE);
            UpdateWindow(panel.host.hwnd());
            cfg_test::pump(150);
            wchar_t file[64];
            // For Brightness in the dark theme this gives "\editor_0b_dark.png"; the leading
            // backslash joins it to the artifacts directory.
            swprintf(file, 64, L"\\editor_%02x_%ls.png", static_cast<unsigned>(s.code), theme == 1 ? L"light" : L"dark");
            EXPECT_TRUE(cfg_test::screenshot(panel.host.hwnd(), cfg_test::artifactsDir() + file));
        }
    }
    HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(nullptr);
}
