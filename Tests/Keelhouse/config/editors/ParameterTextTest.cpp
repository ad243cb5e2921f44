// Parameter texts of the button functions, the key-name table, the size
// folders of the device button pictures and the turned button rectangles.
#include "CScannerSettingsDlg.h"
#include "ConfigurationUIBase.h"
#include "CSetHotKeyDlg.h"
#include "FunctionParameterText.h"
#include "HvnDeviceButtonBase.h"
#include "HvnDeviceButtonIcon.h"
#include "HvnFunctionInfoControlBase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

// The UI object's forwarders go straight into the listener lists.
static_assert(std::is_same<decltype(&ConfigurationUIBase::onDeviceButtonClicked),
                           HvnDeviceButtonBase::ClickCallback>::value,
              "device button listeners have the forwarder's shape");
// These checks run at compile time, so any change to either callback type or to the forwarders'
// signatures stops this file from building instead of failing a test.
static_assert(std::is_same<decltype(&ConfigurationUIBase::onFunctionInfoChanged),
                           HvnFunctionInfoControlBase::ChangeCallback>::value,
              "editor listeners have the forwarder's shape");

namespace {

// Converts wide text to a narrow string so it can go into SCOPED_TRACE and streamed failure
// messages, which are not given the wide strings directly here.
std::string u8(const std::wstring& s)
{
    return kh_test::utf8(s);
}

// A stored parameter text: whether the dialog takes it, what the dialog
// writes back after taking it, and what the Parameter item shows for it.
struct ParameterCase {
    // Stored text handed unchanged both to the dialog's parser and to the display function.
    const wchar_t* text;
    bool parses;
    // What formatParameter gives on the same dialog right after the parse, including after a
    // failed parse.
    const wchar_t* written;
    // Taken from the raw text, not from the dialog, so it can differ from what was parsed.
    const wchar_t* shown;
};

// Dialog must be default-constructible with parseParameter returning bool and formatParameter
// returning wide text; shown is a free display function for the same kind of text.
template <class Dialog, size_t N>
void checkParameterTexts(const ParameterCase (&cases)[N], std::wstring (*shown)(const std::wstring&))
{
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(u8(c.text));
        // A new dialog for each case, so a failed parse writes back the editor's defaults and not
        // the previous case's values.
        Dialog dlg;
        EXPECT_EQ(dlg.parseParameter(c.text), c.parses);
        EXPECT_EQ(dlg.formatParameter(), c.written);
        // The display reads the text on its own: the scanner case "0,3,1" fails to parse yet shows
        // Enable with 0(s).
        EXPECT_EQ(shown(c.text), c.shown);
    }
}

} // namespace

TEST(HotKeyNames, TableHasEveryRowOnceInOrder)
{
    std::set<int> codes;
    // insert().second is false on a repeated code, and the message names the row that repeated it.
    for (const HotKeyName& row : gHotKeyNames)
        EXPECT_TRUE(codes.insert(row.code).second) << u8(row.name);
    // All inserts succeeding plus 66 distinct codes means the table has exactly 66 rows.
    EXPECT_EQ(codes.size(), 66u);
    // Rows at the seams between the groups.
    struct Row {
        int index;
        const wchar_t* name;
        int code;
    } rows[] = {{0, L"A", 0x41},   {25, L"Z", 0x5A},         {26, L"F1", 0x70},     {37, L"F12", 0x7B},
                {38, L"0", 0x30},  {47, L"9", 0x39},         {48, L"Backspace", 8}, {52, L"Caps Lock", 0x14},
                {63, L"Snapshot", 0x2C}, {65, L"Delete", 0x2E}};
    // Letters sit at 0 to 25, F1 to F12 at 26 to 37, digits at 38 to 47 and named keys from 48 to
    // 65, each carrying its Windows virtual-key code.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_STREQ(gHotKeyNames[r.index].name, r.name);
        EXPECT_EQ(gHotKeyNames[r.index].code, r.code);
    }
    // The name lookup ignores case, and an unknown or empty name gives 0.
    EXPECT_EQ(hotKeyCodeOfName(L"f5"), 0x74);
    EXPECT_EQ(hotKeyCodeOfName(L"page DOWN"), 0x22);
    EXPECT_EQ(hotKeyCodeOfName(L"F13"), 0);
    EXPECT_EQ(hotKeyCodeOfName(L""), 0);
}

// A parse needs exactly seven values, and one trailing comma is accepted. Non-numeric and empty
// fields read as 0. The sixth value is written back as 1 when nonzero, as 7 becomes 1. A failed
// parse writes "0,0,0,0,0,0,1". Only a first value of 17 shows as Ctrl, and an unnamed key such as
// 9999 leaves the text ending in " + ".
TEST(HotKeyParameter, ParsesSevenValuesOnlyAndWritesThemBack)
{
    // Written: after a parse into the editor's initial members.
    const ParameterCase cases[] = {
        {L"17,18,0,0,46,1,0", true, L"17,18,0,0,46,1,0", L"Ctrl + Alt + Delete"},
        {L"17,0,16,0,65,0,1", true, L"17,0,16,0,65,0,1", L"Ctrl + Shift + A"},
        {L"0,0,0,91,0,0,1", true, L"0,0,0,91,0,0,1", L"Win + "},
        {L"5,0,0,0,112,7,0", true, L"5,0,0,0,112,1,0", L"F1"}, // Ctrl 5 is kept, shown as not set
        {L"17,18,0,0,46,1", false, L"0,0,0,0,0,0,1", L""},
        {L"17,18,0,0,46,1,0,", true, L"17,18,0,0,46,1,0", L"Ctrl + Alt + Delete"}, // trailing comma adds nothing
        {L"17,18,0,0,46,1,0,0", false, L"0,0,0,0,0,0,1", L""},
        {L"", false, L"0,0,0,0,0,0,1", L""},
        {L"a,b,c,d,e,f,g", true, L"0,0,0,0,0,0,0", L""},
        {L" 17,,,,9999,1,1", true, L"17,0,0,0,9999,1,1", L"Ctrl + "},
    };
    // The display texts come from hotKeyDisplayText on the stored text, not from the dialog.
    checkParameterTexts<CSetHotKeyDlg>(cases, &hotKeyDisplayText);
}

TEST(ScannerParameter, ParsesFourValuesOnlyAndShowsLongPush)
{
    // Exactly four values parse, and a failed parse writes "0,0,0,0". The first and third values
    // are written as 1 when nonzero, as 7 becomes 1 and 2 becomes 1, while the second and fourth
    // are kept, even -4. The display reads the third value as Enable and shows the fourth as the
    // time, with 0 when it is missing.
    const ParameterCase cases[] = {
        {L"0,3,1,5", true, L"0,3,1,5", L"Long Push as Security: Enable,  Long Push Time: 5(s)"},
        {L"7,5,1,10", true, L"1,5,1,10", L"Long Push as Security: Enable,  Long Push Time: 10(s)"},
        {L"0,5,0,3", true, L"0,5,0,3", L"Long Push as Security: Disable"},
        {L"0,3", false, L"0,0,0,0", L"Long Push as Security: Disable"},
        {L"0,3,1", false, L"0,0,0,0", L"Long Push as Security: Enable,  Long Push Time: 0(s)"},
        {L"0,3,2,-4", true, L"0,3,1,-4", L"Long Push as Security: Enable,  Long Push Time: -4(s)"},
        {L"0,3,1,5,9", false, L"0,0,0,0", L"Long Push as Security: Enable,  Long Push Time: 5(s)"},
    };
    checkParameterTexts<CScannerSettingsDlg>(cases, &scannerDisplayText);
}

// Every radio editor: each choice written reads back as that choice.
TEST(RadioParameter, EveryChoiceOfEveryCodeRoundTrips)
{
    // For each function code: its number of radio choices, and the stored text the choice is
    // written into.
    struct Code {
        DWORD code;
        size_t choices;
        const wchar_t* start; // a stored text before the choice
    } codes[] = {{0x04, 2, L"Edge"}, {0x05, 3, L"Up"},  {0x07, 3, L"90 Degrees"}, {0x0B, 5, L"Up"},
                 {0x14, 5, L"Min"},  {0x0F, 3, L""},    {0x16, 3, L"Keep WiFi Only"}, {0x11, 4, L"Left"},
                 {0x1A, 2, L"26,Disable Touch Only,x"}};
    for (const Code& c : codes) {
        ASSERT_EQ(radioChoicesOf(c.code).size(), c.choices) << c.code;
        for (size_t i = 0; i < c.choices; ++i) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " choice " << i);
            // Builds the stored text for choice i from start. For 0x1A only value one of
            // "26,Disable Touch Only,x" is replaced, and markedRadioChoice must map the result
            // back to i.
            std::wstring written = radioChoiceParameter(c.code, i, c.start);
            EXPECT_EQ(markedRadioChoice(c.code, written), static_cast<int>(i));
        }
    }
    // Codes without radio choices give an empty list and -1, even for "Up", which is a choice of
    // code 0x05.
    for (DWORD code : {0x01u, 0x02u, 0x0Cu, 0x0Du, 0x12u}) {
        EXPECT_TRUE(radioChoicesOf(code).empty()) << code;
        EXPECT_EQ(markedRadioChoice(code, L"Up"), -1) << code;
    }
}

TEST(RadioParameter, StoredTextsMarkOnlyExactChoices)
{
    // marked is the expected choice index, or -1 when the text matches no choice.
    struct Case {
        DWORD code;
        const wchar_t* text;
        int marked;
    } cases[] = {
        {0x05, L"up", -1},           {0x05, L"Down", 1},          {0x05, L"Down ", -1},
        {0x0B, L"On/Off", 4},        {0x14, L"Max", 2},           {0x04, L"IE", 1},
        {0x07, L"180 Degrees", 1},   {0x0F, L"Keep 3G/4G Only", 1}, {0x16, L"Turn Off All Connections", 2},
        {0x11, L"Right", 1},         {0x1A, L"26,Disable Touch Only", 0}, {0x1A, L"26,", -1},
        {0x1A, L"Disable Touch Only", -1}, {0x1A, L"5,Disable Both Touch and Pen,x", 1},
    };
    // Matching is exact and case-sensitive: "up" and "Down " give -1. For 0x1A the choice is read
    // from value one only, so "26," and a bare "Disable Touch Only" give -1, while fields after it
    // are allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << u8(c.text));
        EXPECT_EQ(markedRadioChoice(c.code, c.text), c.marked);
    }
}

TEST(RadioParameter, TouchSwitchReplacesValueOneOnly)
{
    struct Case {
        const wchar_t* text;
        size_t choice;
        const wchar_t* written;
    } cases[] = {
        {L"26,Disable Touch Only", 1, L"26,Disable Both Touch and Pen"},
        {L"5,Disable Touch Only,x", 1, L"5,Disable Both Touch and Pen,x"},
        {L"26,", 1, L"26,"},
        {L"", 0, L""},
        {L"a,b,", 0, L"a,Disable Touch Only"},
        {L",,", 0, L",Disable Touch Only"},
    };
    // "26," and "" come back unchanged, as they carry no value one. "a,b," and ",," get value one
    // replaced and lose the trailing comma.
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.text));
        EXPECT_EQ(radioChoiceParameter(0x1A, c.choice, c.text), c.written);
    }
    std::wstring p = L"1,2,3";
    // Index 2 is the third comma-separated value of "1,2,3".
    EXPECT_TRUE(HvnFunctionInfoControlBase::modifyParameter(p, 2, L"z"));
    EXPECT_EQ(p, L"1,2,z");
    // Index 3 is past the last of three values, so the call fails and p keeps its earlier content.
    EXPECT_FALSE(HvnFunctionInfoControlBase::modifyParameter(p, 3, L"z"));
    EXPECT_EQ(p, L"1,2,z");
}

TEST(CustomizeBrowse, OnlyExeFilesAreAccepted)
{
    struct Case {
        const wchar_t* path;
        bool accepted;
    } cases[] = {{L"C:\\Tools\\app.EXE", true}, {L"C:\\Tools\\app.exe", true}, {L"C:\\Tools\\run.bat", false},
                 {L"C:\\Tools\\app.exe.bat", false}, {L"C:\\my.exe\\tool", false}, {L"C:\\Tools\\exe", false},
                 {L"C:\\Tools\\app.", false}, {L"", false}, {L"C:\\Tools\\app.exe.", false},
                 {L"C:\\Tools\\app.exe .bat", false}, {L"\\\\host\\share\\Tool.Exe", true},
                 {L"C:\\Tools\\..\\run.exe", true}};
    // Acceptance goes by the last path component ending in ".exe" in any case: "app.exe." and
    // "app.exe.bat" are rejected, and so is a ".exe" folder name. UNC and ".." paths pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.path));
        EXPECT_EQ(isExecutablePath(c.path), c.accepted);
    }
}

TEST(DeviceButtonSizeFolder, SmallestCoveringFolderWinsAndEarlierOnTies)
{
    // The folder must be at least 60 wide and 40 high.
    const RECT button = {100, 200, 160, 240}; // 60 x 40
    struct Case {
        std::vector<std::wstring> folders;
        const wchar_t* chosen;
    } cases[] = {
        {{L"64x48", L"60x40", L"80x40"}, L"60x40"},
        {{L"68x44", L"64x48"}, L"68x44"},
        {{L"64x48", L"68x44"}, L"64x48"},
        {{L"64X48", L"64x48x2", L"abcx48"}, L""},
        {{L"64X48", L"64x48x"}, L"64x48x"},
        {{L"32x32", L"59x100", L"100x39"}, L""},
        {{L"+61x 41", L"96x96"}, L"+61x 41"},
        {{}, L""},
    };
    // The expected choice is the folder with the least width-plus-height excess. 68x44 and 64x48
    // both exceed 60 x 40 by 12 (8+4 and 4+8), so the earlier one wins. Names like "64X48" or
    // "abcx48" are skipped, and folders too small on either side are never chosen.
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.chosen));
        EXPECT_EQ(HvnDeviceButtonIcon::getMatchedSizeFolderName(c.folders, button), c.chosen);
    }
}

TEST(DeviceButtonSizeFolder, FoldersAreListedByNameWithoutFiles)
{
    // The folder names are created in an order different from the expected result, and "10x10" is
    // a plain file.
    kh_test::ScratchDir dir(L"skin");
    for (const wchar_t* name : {L"96x96", L"68x44", L"64x48", L"120x80"})
        ASSERT_TRUE(CreateDirectoryW(dir.file(name).c_str(), nullptr));
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"10x10"), "not a folder"));
    // Entries are sorted as strings, so "120x80" comes first. The file and a missing directory
    // contribute nothing.
    EXPECT_EQ(HvnDeviceButtonIcon::getSkinSizeFolders(dir.path()),
              (std::vector<std::wstring>{L"120x80", L"64x48", L"68x44", L"96x96"}));
    EXPECT_TRUE(HvnDeviceButtonIcon::getSkinSizeFolders(dir.file(L"missing")).empty());
    // 64x48 and 68x44 tie for a 60 x 40 button: the name decides, not the disk.
    EXPECT_EQ(HvnDeviceButtonIcon::getMatchedSizeFolderName(HvnDeviceButtonIcon::getSkinSizeFolders(dir.path()),
                                                            RECT{0, 0, 60, 40}),
              L"64x48");
}

TEST(DeviceButtonOrientation, RectanglesTurnWithTheScreen)
{
    // Button rectangle in the unturned 1280 x 800 screen.
    const RECT r0 = {100, 200, 160, 240};
    struct Case {
        int orientation, cx, cy;
        bool ok;
        RECT expected;
    } cases[] = {
        {0, 1280, 800, true, {100, 200, 160, 240}},
        {1, 800, 1280, true, {560, 100, 600, 160}},
        {2, 1280, 800, true, {1120, 560, 1180, 600}},
        {3, 800, 1280, true, {200, 1120, 240, 1180}},
        {-1, 800, 1280, false, {}},
        {4, 800, 1280, false, {}},
    };
    // With r0 = {100,200,160,240}: turn 1 on 800 wide gives {800-240, 100, 800-200, 160}. Turn 2
    // gives {1280-160, 800-240, 1280-100, 800-200}. Turn 3 on 1280 high gives {200, 1280-160, 240,
    // 1280-100}.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        RECT out = {};
        // Orientations outside 0 to 3 return false, and out is then not checked.
        ASSERT_EQ(HvnDeviceButtonIcon::orientationRect(r0, c.orientation, c.cx, c.cy, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.left, c.expected.left);
            EXPECT_EQ(out.top, c.expected.top);
            EXPECT_EQ(out.right, c.expected.right);
            EXPECT_EQ(out.bottom, c.expected.bottom);
        }
    }
}

TEST(DeviceButtonBase, CurrentRecordsOnlyForTheThreeEnvironments)
{
    HvnDeviceButtonBase button;
    FuncData f;
    f.Id = 5;
    f.AppParameter = L"Up";
    // Environments 0, 1 and 2 map to m_currentNormal, m_currentWinlogon and m_currentFn.
    for (int env : {0, 1, 2}) {
        SCOPED_TRACE(env);
        f.Id = static_cast<DWORD>(10 + env);
        // Each stored record is expected to keep the Id set here, though f changes on the next
        // pass.
        button.setCurrentFunction(env, f);
        ASSERT_NE(button.getCurrentFunction(env), nullptr);
        EXPECT_EQ(button.getCurrentFunction(env)->Id, f.Id);
    }
    // Any environment outside 0 to 2 gives nullptr.
    EXPECT_EQ(button.getCurrentFunction(3), nullptr);
    EXPECT_EQ(button.getCurrentFunction(-1), nullptr);
    f.Id = 99;
    // Setting an out-of-range environment is ignored, so the records stay at 10, 11 and 12 and not
    // 99.
    button.setCurrentFunction(-1, f);
    button.setCurrentFunction(3, f);
    EXPECT_EQ(button.m_currentNormal.Id, 10u);
    EXPECT_EQ(button.m_currentWinlogon.Id, 11u);
    EXPECT_EQ(button.m_currentFn.Id, 12u);
    // The base of the drawn operations only reports that it has none.
    EXPECT_FALSE(button.moveToOrientationRect(0));
    EXPECT_FALSE(button.select(true));
    EXPECT_TRUE(button.getExcludeFunctionIds().empty());
}
