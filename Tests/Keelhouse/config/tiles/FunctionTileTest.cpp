/*
 * Tests of the function tile screen: how a function's picture file and colour are chosen, the skin
 * scroll bar's arithmetic, and the tile window (HvnFunctionTileDlg, with its panel and bar) as it
 * lays out, scrolls, takes clicks and paints over generated function data. TileData builds a
 * ConfigurationUIData whose three sets hold FuncData records it owns, and TileWindow puts a tile
 * window over that data on a host popup; its open must run before the dialog is used. The painting
 * tests print a tile twice, in two themes or two selection states, and treat the pixels that
 * differ as the caption's ink or the selection frame. The global gExeFolderPath is set by TileData
 * to the program folder and by the file-name test to a fixed path, so the skin is found through
 * whichever ran last.
 */
#include "CQMXml.h"
#include "ConfigTestSupport.h"
#include "ConfigurationUIData.h"
#include "ConfigurationUIBase.h"
#include "FunctionPicture.h"
#include "LayerPanelFunctionTile.h"
#include "HvnFunctionTileDlg.h"
#include "HvnTheme.h"
#include "PaintProbe.h"
#include "TunewellGlobals.h"
#include "WlImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using cfg_test::GdiplusOn;

// A visible popup with clipped children that parents the tile window; within this file it hides
// cfg_test::Host, and unlike that one it fills no background of its own.
class Host : public wl::Window {
public:
    Host(int w, int h)
    {
        create(0, L"tiles", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w, h, nullptr, 0);
    }
    ~Host() override { destroy(); }
};

// Fourteen names, so "Network Switch" sits at index 11; TileData wraps around this list with k %
// 14.
const wchar_t* const kNames[] = {L"Volume",   L"Brightness", L"Browser",       L"Calculator",  L"Camera",
                                 L"Scanner",  L"Hot Key",    L"Smart Arrow",   L"Soft Keyboard", L"Security",
                                 L"Screen Rotation", L"Network Switch", L"Control Panel", L"Fn"};

// UI data over the real skin beside the programs: COUNTS tiles per set, the
// functions taken in turn from the names above (codes 1, 2, ...; the
// network switch gets 0x0F).
struct TileData {
    // COUNTS needs at least three entries, read as normal, winlogon and Fn sets in that order;
    // fewer entries read past the vector.
    TileData(std::vector<int> counts, const wchar_t* tileSize = L"96x96",
             std::vector<std::wstring> names = std::vector<std::wstring>(std::begin(kNames), std::end(kNames)))
    {
        // Points the skin lookup at the real program folder, undoing the fixed path the file-name
        // test leaves in the same global.
        gExeFolderPath = kh_test::binDir();
        style.FunctionTile.TileSize = tileSize;
        style.FunctionTile.TextHeight = 18;
        // The data points into this object's own style, so a copied TileData would still point at
        // the original's style; the object is used only in place.
        data.DATA.configurationUI = &style;
        std::vector<FuncData*>* lists[] = {&data.normalFunctions, &data.winlogonFunctions, &data.fnFunctions};
        // K runs across all three sets, so names and Ids continue from set to set: with counts
        // {11, 0, 5} the Fn set gets k = 11 to 15, that is Network Switch, Control Panel, Fn,
        // Volume and Brightness with Ids 111 to 115.
        size_t k = 0;
        for (size_t set = 0; set < 3; ++set) {
            for (int i = 0; i < counts[set]; ++i, ++k) {
                // The set lists hold raw pointers; RECORDS owns the same objects, so they live
                // exactly as long as this TileData.
                std::unique_ptr<FuncData> f(new FuncData);
                size_t n = k % names.size();
                f->Name = names[n];
                f->Id = static_cast<DWORD>(100 + k);
                // The code follows the name's place in the list, so a repeated name shares its
                // code; only a name equal to "Network Switch" gets 0x0F.
                f->FunctionCode = f->Name == L"Network Switch" ? 0x0F : static_cast<DWORD>(n + 1);
                f->AppParameter = L"Up";
                lists[set]->push_back(f.get());
                records.push_back(std::move(f));
            }
        }
    }
    Style style;
    ConfigurationUIData data;
    std::vector<std::unique_ptr<FuncData>> records;
};

// The tile window over such data on a host window of its own.
struct TileWindow {
    // Members are built in declaration order (GDI+, data, host, dialog) and destroyed in reverse,
    // so the dialog goes before its host window and its data, and GDI+ stops last.
    TileWindow(std::vector<int> counts, int hostHeight, const wchar_t* tileSize = L"96x96",
               std::vector<std::wstring> names = std::vector<std::wstring>(std::begin(kNames), std::end(kNames)))
        : d(std::move(counts), tileSize, std::move(names)), host(900, hostHeight)
    {
    }
    // Loads the data and creates the window at R; shows it there in the dark
    // theme when SHOW.
    void open(const RECT& r, bool show)
    {
        // ASSERT_ in a void member only leaves open itself; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so a failed load or create also ends the test.
        ASSERT_TRUE(dlg.loadData(&d.data));
        ASSERT_TRUE(dlg.create(host.hwnd(), r));
        if (show) {
            ASSERT_TRUE(dlg.showAt(r, 0));
        }
    }
    GdiplusOn gdiplus;
    TileData d;
    Host host;
    HvnFunctionTileDlg dlg;
};

// Records each function a tile click reports, in order.
struct Clicked {
    std::vector<const FuncData*> records;
    // The static thunk given to addClickListener; CTX is the Clicked passed next to it.
    static void on(void* ctx, const FuncData* r) { static_cast<Clicked*>(ctx)->records.push_back(r); }
};

// A child's rectangle in its parent's client coordinates: a panel scrolled to position 40 reads
// top -40, and the scroll bar's right edge equals the dialog's client width.
RECT childRect(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

TEST(FunctionPicture, FileNamesAndPaths)
{
    struct {
        const wchar_t* name;
        const wchar_t* parameter;
        int colour;
        const wchar_t* file;
    } cases[] = {
        {L"Screen Rotation", L"", 0, L"Screen_Rotation_Blue.png"},
        {L"Brightness", L"On/Off", 1, L"Brightness_On_Off_Orange.png"},
        {L"Brightness", L"", 2, L"Brightness_Purple.png"},
        {L"Volume", L"Up", 0, L"Volume_Up_Blue.png"},
        {L"Browser", L"http://x", 0, L"Browser_Blue.png"},
        // A parameter is the user's text: it never leaves the size folder.
        {L"Volume", L"..\\..\\..\\Windows\\x", 0, L"Volume_.._.._.._Windows_x_Blue.png"},
        {L"Volume", L"C:\\x", 0, L"Volume_C__x_Blue.png"},
        {L"Volume", L"..", 0, L"Volume____Blue.png"},
    };
    // The expected names join name, parameter and colour word with underscores; an empty parameter
    // adds nothing, Browser's URL is left out, and separators, the colon and a bare ".." become
    // underscores, so no parameter leads out of the size folder.
    for (const auto& k : cases) {
        SCOPED_TRACE(kh_test::utf8(k.file));
        FuncData f;
        f.Name = k.name;
        f.AppParameter = k.parameter;
        EXPECT_EQ(getFunctionPictureFileName(f, k.colour), k.file);
    }
    // The path is this folder, then Skin\Tile, the size and the file name.
    gExeFolderPath = L"C:\\Prog";
    FuncData volume;
    volume.Name = L"Volume";
    volume.FunctionCode = 0x05;
    volume.AppParameter = L"Up";
    // The colour of a code is picked on its first query and then kept, so the test reads it rather
    // than expecting one of the three.
    int colour = getFunctionTileColor(0x05);
    ASSERT_TRUE(colour >= 0 && colour <= 2);
    const wchar_t* words[] = {L"Blue", L"Orange", L"Purple"};
    EXPECT_EQ(getFunctionPicturePath(volume, L"96x96"),
              std::wstring(L"C:\\Prog\\Skin\\Tile\\96x96\\Volume_Up_") + words[colour] + L".png");
    // One colour per code for the whole run.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(getFunctionTileColor(0x05), colour);
    // at throws if the code is absent, so this also checks that the first query stored the colour
    // in the map.
    EXPECT_EQ(gFunctionTileColorMap.at(0x05), colour);
}

TEST(SkinScrollBar, GeometryHitTestAndTheLargestPosition)
{
    using G = CSkinScrollBar;
    // Each case gives bar length, arrow width, range, page and position, then the expected track,
    // arrow, thumb length and thumb end.
    struct {
        const char* name;
        int len, w, min, max, page, pos;
        int track, arrow, thumb, thumbEnd;
    } cases[] = {
        {"the example at the top", 200, 20, 0, 1000, 400, 0, 160, 20, 63, 83},
        {"the example at the largest position", 200, 20, 0, 1000, 400, 601, 160, 20, 63, 180},
        {"a tiny page keeps 6 pixels of thumb", 200, 20, 0, 100000, 10, 0, 160, 20, 6, 26},
        {"a bar shorter than two arrows", 30, 20, 0, 100, 10, 0, 0, 15, 0, 15},
        {"a page that covers everything: no thumb", 200, 20, 0, 99, 100, 0, 160, 20, 0, 20 + 80},
        {"a page larger than the range: no thumb", 200, 20, 0, 50, 400, 0, 160, 20, 0, 20 + 80},
    };
    // Traced through the first case: arrows of 20 leave a 160 track; the thumb is 160*400/1001,
    // truncated to 63; the largest position is 1000-400+1 = 601, where the thumb ends at 20+97+63
    // = 180, the track's end. A bar of 30 splits into two arrows of 15 and no track; a page
    // covering the whole range leaves no thumb, with its start at 80, half the track.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        G::Geometry g = G::geometry(k.len, k.w, k.min, k.max, k.page, k.pos);
        EXPECT_EQ(g.track, k.track);
        EXPECT_EQ(g.arrow, k.arrow);
        EXPECT_EQ(g.thumb, k.thumb);
        EXPECT_EQ(g.arrow + g.thumbStart + g.thumb, k.thumbEnd);
    }
    G::Geometry g = G::geometry(200, 20, 0, 1000, 400, 300);
    int thumbStart = g.arrow + g.thumbStart;
    // Hit parts as expected here: -1 outside, 0 the first arrow, 2 the track above the thumb, 5
    // the thumb, 3 the track below it, 1 the second arrow, which also takes anything past the
    // bar's end such as 500.
    struct {
        int along, part;
    } hits[] = {{-1, -1}, {0, 0}, {19, 0}, {20, 2}, {thumbStart - 1, 2}, {thumbStart, 5},
                {thumbStart + g.thumb - 1, 5}, {thumbStart + g.thumb, 3}, {179, 3}, {180, 1}, {199, 1}, {500, 1}};
    for (const auto& h : hits) {
        SCOPED_TRACE(h.along);
        EXPECT_EQ(g.hitTest(h.along), h.part);
    }
    // Positions stop at max-page+1, 601 here; a page larger than the range pins the position to
    // the minimum.
    EXPECT_EQ(G::clampPosition(5000, 0, 1000, 400), 601);
    EXPECT_EQ(G::clampPosition(-5, 0, 1000, 400), 0);
    EXPECT_EQ(G::clampPosition(7, 10, 20, 400), 10);
}

TEST(FunctionTilePanel, GridLayoutPerSetAndTheBarOnlyWhenNeeded)
{
    TileWindow t({11, 0, 5}, 700);
    RECT start = {0, 0, 430, 200};
    ASSERT_NO_FATAL_FAILURE(t.open(start, false));
    HvnFunctionTileDlg& dlg = t.dlg;
    // Tiles are 96 wide on a pitch of 100, and the bar takes 16 of the width: 430 leaves a 414
    // panel with four columns, and eleven tiles need three rows, 3*100-4 = 296 high, the last at
    // column 2, row 2, that is (200, 200).
    struct {
        const char* name;
        int set;
        RECT window;
        int panelW, panelH;
        bool bar;
        int lastX, lastY;
    } cases[] = {
        {"eleven tiles, 430 wide: 4 columns, 3 rows, 296 high", 0, {0, 0, 430, 200}, 414, 296, true, 200, 200},
        {"the same in a taller window: no bar", 0, {0, 0, 430, 400}, 414, 400, false, 200, 200},
        {"an empty set: one row, as high as the window", 1, {0, 0, 430, 200}, 414, 200, false, -1, -1},
        {"five tiles, 230 wide: 2 columns", 2, {10, 10, 240, 210}, 214, 296, true, 0, 200},
        {"narrower than a tile: one column", 2, {0, 0, 90, 200}, 74, 496, true, 0, 400},
    };
    // The panel is never lower than the window: at 400 the three rows fit with no bar, and an
    // empty set keeps one window-high row; a 74-wide panel still holds one column, so five tiles
    // need 496.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Switching sets and showing again reset the position to 0, and only the chosen set's
        // tiles stay visible.
        dlg.panel().selectWorkEnvironment(k.set);
        ASSERT_TRUE(dlg.showAt(k.window, 0));
        RECT p = childRect(dlg.panel().hwnd());
        EXPECT_EQ(p.left, 0);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.right - p.left, k.panelW);
        EXPECT_EQ(p.bottom - p.top, k.panelH);
        EXPECT_EQ(dlg.isScrollBarVisible(), k.bar);
        EXPECT_EQ(dlg.getScrollPosition(), 0);
        RECT bar = childRect(dlg.scrollBar().hwnd());
        // The bar keeps its 16-pixel slot at the right edge even when it is hidden.
        EXPECT_EQ(bar.right - bar.left, 16);
        EXPECT_EQ(bar.right, k.window.right - k.window.left);
        const auto& tiles = dlg.panel().tiles(k.set);
        for (int s = 0; s < 3; ++s)
            for (const auto& t : dlg.panel().tiles(s))
                EXPECT_EQ(IsWindowVisible(t->hwnd()) != FALSE, s == k.set);
        if (!tiles.empty()) {
            RECT last = childRect(tiles.back()->hwnd());
            EXPECT_EQ(last.left, k.lastX);
            EXPECT_EQ(last.top, k.lastY);
            EXPECT_EQ(last.right - last.left, 96);
        }
    }
    dlg.destroyAll();
    EXPECT_EQ(dlg.hwnd(), nullptr);
}

TEST(FunctionTilePanel, ScrollsByBarWheelAndDragToTheRealEnd)
{
    // Eleven tiles make the 296-high panel of the layout test in a 200 window, so positions run 0
    // to 96.
    TileWindow t({11, 0, 0}, 700);
    RECT r = {0, 0, 430, 200};
    ASSERT_NO_FATAL_FAILURE(t.open(r, true));
    HvnFunctionTileDlg& dlg = t.dlg;
    Host& host = t.host;
    ASSERT_TRUE(dlg.isScrollBarVisible());
    HWND bar = dlg.scrollBar().hwnd(), w = dlg.hwnd();
    wl::TouchInjector touch;
    auto vscroll = [&](int code, int pos = 0) {
        SendMessageW(w, WM_VSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar));
    };
    // WM_MOUSEWHEEL carries the delta in the high word; a negative delta, towards the user,
    // scrolls down.
    auto wheel = [&](int delta) { SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0); };
    struct {
        const char* name;
        std::function<void()> act;
        int pos;
    } steps[] = {
        {"line down", [&] { vscroll(SB_LINEDOWN); }, 8},
        {"one wheel notch towards the user", [&] { wheel(-120); }, 24},
        {"two notches at once do nothing", [&] { wheel(-240); }, 24},
        {"a notch away from the user", [&] { wheel(120); }, 8},
        {"page down stops at the real end", [&] { vscroll(SB_PAGEDOWN); }, 96},
        {"and stays there", [&] { vscroll(SB_LINEDOWN); }, 96},
        {"thumb track", [&] { vscroll(SB_THUMBTRACK, 40); }, 40},
        {"the final thumb position keeps the place", [&] { vscroll(SB_THUMBPOSITION, 0); }, 40},
        {"a finger drags the panel up 10 pixels",
         [&] {
             touch.send(dlg.panel().hwnd(), wl::TouchContact::Down, 50, 100);
             touch.send(dlg.panel().hwnd(), wl::TouchContact::Move, 50, 90);
         },
         50},
        {"then down 70: not above the top",
         [&] { touch.send(dlg.panel().hwnd(), wl::TouchContact::Move, 50, 20 + 50 + 90); }, 0},
        {"page up at the top", [&] { vscroll(SB_PAGEUP); }, 0},
        {"another window's bar is ignored",
         [&] { SendMessageW(w, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(host.hwnd())); }, 0},
    };
    // Traced: a line is 8 and one notch 16 (8 to 24), a two-notch delta is ignored, a page from 8
    // stops at 96, the final thumb position keeps what tracking set, and the finger moved from 90
    // to 160 would take 50-70 = -20, held at 0.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(dlg.getScrollPosition(), s.pos);
        RECT p = childRect(dlg.panel().hwnd());
        EXPECT_EQ(p.top, -s.pos);
    }
    // At the end the panel's last pixel row is the window's last one, not one above.
    vscroll(SB_PAGEDOWN);
    vscroll(SB_PAGEDOWN);
    RECT p = childRect(dlg.panel().hwnd()), c;
    GetClientRect(w, &c);
    EXPECT_EQ(p.bottom, c.bottom);
}

TEST(FunctionTilePanel, TileClicksTouchSlidesAndDisabledSwitches)
{
    // Twelve tiles take names 0 to 11, so the last one is the network switch with code 0x0F and
    // every code occurs once.
    TileWindow t({12, 0, 0}, 700);
    RECT r = {0, 0, 430, 200};
    ASSERT_NO_FATAL_FAILURE(t.open(r, true));
    HvnFunctionTileDlg& dlg = t.dlg;
    Clicked clicked;
    dlg.panel().addClickListener({&Clicked::on, &clicked});
    wl::TouchInjector touch;
    const auto& tiles = dlg.panel().tiles(0);
    HWND tile = tiles[2]->hwnd();
    struct {
        const char* name;
        std::vector<int> ys;
        bool click;
        int scrolled;
    } cases[] = {
        {"a tap", {40}, true, 0},
        {"moves of 2 pixels each", {40, 38, 36, 34}, true, 6},
        {"a move of 3 pixels", {40, 37}, false, 3},
    };
    // The press and release come as mouse messages with touch contacts between them; moves of 2
    // pixels each scroll 6 and still count as a click, while one move of 3 scrolls 3 and cancels
    // the click.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        dlg.scrollTo(0);
        clicked.records.clear();
        wl::TouchContact down;
        down.id = 1;
        down.phase = wl::TouchContact::Down;
        down.screen = {30, k.ys[0]};
        ClientToScreen(dlg.hwnd(), &down.screen);
        touch.send(tile, std::vector<wl::TouchContact>{down});
        SendMessageW(tile, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, k.ys[0]));
        for (size_t i = 1; i < k.ys.size(); ++i) {
            // Finger positions are fixed on the screen while the tile moves under it.
            wl::TouchContact c;
            c.id = 1;
            c.phase = wl::TouchContact::Move;
            POINT s = {30, k.ys[i]};
            ClientToScreen(dlg.hwnd(), &s);
            c.screen = s;
            touch.send(tile, std::vector<wl::TouchContact>{c});
        }
        // The release point differs from the press point; the click is still expected to count.
        SendMessageW(tile, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
        EXPECT_EQ(clicked.records.size(), k.click ? 1u : 0u);
        if (k.click && !clicked.records.empty()) {
            EXPECT_EQ(clicked.records[0], tiles[2]->getFunction());
        }
        EXPECT_EQ(dlg.getScrollPosition(), k.scrolled);
    }
    // The network switch's tile (code 0x0F) cannot be chosen, by mouse or touch.
    HvnFunctionTile* network = nullptr;
    for (const auto& t : tiles)
        if (t->getFunction()->FunctionCode == 0x0F)
            network = t.get();
    ASSERT_NE(network, nullptr);
    EXPECT_FALSE(IsWindowEnabled(network->hwnd()));
    clicked.records.clear();
    SendMessageW(network->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(network->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(clicked.records.empty());
    // Enabling by Id text: items read as decimal, duplicates once.
    dlg.panel().enableTitlesByFunctionIdsOnAllWorkEnvironment(true, L"999," + std::to_wstring(network->getFunction()->Id) +
                                                                        L",x," + std::to_wstring(network->getFunction()->Id));
    EXPECT_TRUE(IsWindowEnabled(network->hwnd()));
    dlg.panel().enableTitlesByFunctionIdsOnAllWorkEnvironment(false, std::to_wstring(tiles[0]->getFunction()->Id));
    EXPECT_FALSE(IsWindowEnabled(tiles[0]->hwnd()));
    // Selection by code marks exactly the tiles of that code.
    dlg.panel().selectTileByFunctionCode(tiles[3]->getFunction()->FunctionCode);
    for (const auto& t : tiles)
        EXPECT_EQ(t->getState() == HvnControl::STATE_SELECTED, t.get() == tiles[3].get());
}

TEST(FunctionTilePanel, ScrollBarArrowsThumbDragAndAutoRepeat)
{
    // Fourteen tiles in four columns make four rows, 396 high in a 200 window, so positions run 0
    // to 196 with arrows of 16.
    TileWindow t({14, 0, 0}, 700);
    RECT r = {0, 0, 430, 200};
    ASSERT_NO_FATAL_FAILURE(t.open(r, true));
    HvnFunctionTileDlg& dlg = t.dlg;
    Host& host = t.host;
    HWND bar = dlg.scrollBar().hwnd();
    ASSERT_EQ(dlg.scrollBar().getPartSize(), 16);
    // Panel 396 high in a 200 window: positions 0 to 196.
    auto click = [&](int y) {
        SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, y));
        SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, y));
    };
    // Y 195 lies on the second arrow (one line, 8), 5 on the first, and 150 on the track below the
    // thumb, a page that stops at 196.
    click(195);
    EXPECT_EQ(dlg.getScrollPosition(), 8);
    click(5);
    EXPECT_EQ(dlg.getScrollPosition(), 0);
    click(150);
    EXPECT_EQ(dlg.getScrollPosition(), 196);
    dlg.scrollTo(0);

    // Dragging the thumb by half the free track moves by half the positions.
    CSkinScrollBar::Geometry g = dlg.scrollBar().currentGeometry();
    // Grabs the thumb's middle; moving it by half the room free of the thumb should move about
    // half of the 197 positions, and a move far past the end stops at 196.
    int grab = g.arrow + g.thumb / 2;
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, grab));
    EXPECT_TRUE(dlg.scrollBar().isDragging());
    int room = g.track - g.thumb;
    SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, grab + room / 2));
    int half = dlg.getScrollPosition();
    EXPECT_NEAR(half, 197 / 2, 2);
    SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, grab + 1000));
    EXPECT_EQ(dlg.getScrollPosition(), 196);
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, grab + 1000));
    EXPECT_FALSE(dlg.scrollBar().isDragging());
    EXPECT_EQ(dlg.getScrollPosition(), 196);
    EXPECT_EQ(childRect(dlg.panel().hwnd()).top, -196);

    // Holding the first arrow repeats until the top, and stops at the release.
    // The pointer must be on the arrow: the repeat pauses while it is elsewhere.
    POINT arrow = {8, 5};
    ClientToScreen(bar, &arrow);
    SetCursorPos(arrow.x, arrow.y);
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 5));
    EXPECT_EQ(dlg.getScrollPosition(), 188);
    cfg_test::pump(1500);
    int held = dlg.getScrollPosition();
    EXPECT_LT(held, 180);
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 5));
    int after = dlg.getScrollPosition();
    cfg_test::pump(400);
    EXPECT_EQ(dlg.getScrollPosition(), after);
    EXPECT_EQ(dlg.scrollBar().getPressedPart(), CSkinScrollBar::PART_NONE);

    // A message box taking the mouse ends the press: no more repeats.
    POINT second = {8, 195};
    ClientToScreen(bar, &second);
    SetCursorPos(second.x, second.y);
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 195));
    SetCapture(host.hwnd());
    int stopped = dlg.getScrollPosition();
    cfg_test::pump(900);
    EXPECT_EQ(dlg.getScrollPosition(), stopped);
    ReleaseCapture();
}

TEST(FunctionTilePanel, ScreenshotsScrolledInBothThemes)
{
    // A host 560 high holds the 300-high window at (20, 20) in full.
    TileWindow t({14, 0, 0}, 560);
    RECT r = {20, 20, 450, 320};
    ASSERT_NO_FATAL_FAILURE(t.open(r, false));
    HvnFunctionTileDlg& dlg = t.dlg;
    Host& host = t.host;
    TileData& d = t.d;
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        // Theme 0 is saved as the dark picture and 1 as the light one; the second tile is selected
        // and the panel scrolled by 60 so both show in the picture.
        ASSERT_TRUE(dlg.showAt(r, theme));
        dlg.panel().selectTileByFunctionCode(d.data.normalFunctions[1]->FunctionCode);
        dlg.scrollTo(60);
        // Repaints the host and all its children synchronously before the pump lets pending timers
        // run, so the screen shows the new state when it is read.
        RedrawWindow(host.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        cfg_test::pump(300);
        std::wstring png = cfg_test::artifactsDir() + (theme == 1 ? L"\\tiles-light.png" : L"\\tiles-dark.png");
        ASSERT_TRUE(cfg_test::screenshot(dlg.hwnd(), png));
        wl::Image shot;
        ASSERT_TRUE(shot.load(png));
        // Pictures, not one colour: many colours over the tile area.
        int distinct = 0;
        COLORREF seen[32];
        for (int y = 0; y < 280 && distinct < 32; y += 7)
            for (int x = 0; x < 400 && distinct < 32; x += 7) {
                Gdiplus::Color c;
                shot.get()->GetPixel(x, y, &c);
                COLORREF v = RGB(c.GetR(), c.GetG(), c.GetB());
                bool known = false;
                for (int i = 0; i < distinct; ++i)
                    known = known || seen[i] == v;
                if (!known)
                    seen[distinct++] = v;
            }
        EXPECT_GE(distinct, 8);
    }
}

TEST(FunctionTileLayer, PlacesTheTilesPerOrientationAndGoesWithDestory)
{
    GdiplusOn gdiplus;
    TileData d({6, 2, 1});
    d.style.FunctionTile.Rect0 = {100, 50, 530, 250};
    d.style.FunctionTile.Rect90 = {50, 100, 250, 600};
    Host host(900, 700);
    ConfigurationUIBase ui(host.hwnd());
    LayerPanelFunctionTile layer(&ui, 5);
    ConfigurationUIData none;
    // Loading data without a style must fail and leave the layer unloaded.
    EXPECT_FALSE(layer.loadData(none));
    ASSERT_TRUE(layer.loadData(d.data));
    ASSERT_TRUE(layer.create());
    HWND w = layer.getTileDlg().hwnd();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetDlgCtrlID(w), 0x1200);
    EXPECT_EQ(GetDlgCtrlID(layer.getTileDlg().panel().hwnd()), 0x1201);
    EXPECT_EQ(GetDlgCtrlID(layer.getTileDlg().scrollBar().hwnd()), 0x1202);
    struct {
        int orientation;
        bool ok;
        RECT at;
    } cases[] = {{0, true, {100, 50, 530, 250}}, {1, true, {50, 100, 250, 600}}, {4, false, {50, 100, 250, 600}},
                 {-1, false, {50, 100, 250, 600}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.orientation);
        layer.setThemeMode(1);
        EXPECT_EQ(layer.show(k.orientation), k.ok);
        RECT r = childRect(w);
        EXPECT_EQ(r.left, k.at.left);
        EXPECT_EQ(r.top, k.at.top);
        EXPECT_EQ(r.right, k.at.right);
        EXPECT_EQ(r.bottom, k.at.bottom);
        EXPECT_EQ(layer.getTileDlg().getThemeMode(), 1);
    }
    layer.enable(false);
    EXPECT_FALSE(layer.isEnabled());
    layer.enable(true);
    EXPECT_TRUE(layer.isEnabled());
    // Destroying the layer must remove the tile window and leave the host with no child at all.
    layer.destory();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetWindow(host.hwnd(), GW_CHILD), nullptr);
}

// What a tile's caption inks: the pixels that change between the themes'
// paints (only the caption's colour does).
struct CaptionInk {
    // Left, right, top and bottom bound the ink; they stay -1 when the two prints match, so RIGHT
    // < 0 means no caption was found.
    int W = 0, H = 0;
    std::vector<bool> ink;
    int left = -1, right = -1, top = -1, bottom = -1;

    explicit CaptionInk(HvnFunctionTile& tile)
    {
        RECT rc;
        GetClientRect(tile.hwnd(), &rc);
        W = rc.right;
        H = rc.bottom;
        // The tile is printed in theme 0 and theme 1 and left in theme 0; this relies on the
        // caption's colour being the only difference between the themes.
        cfg_test::Dib dark(W, H), light(W, H);
        tile.setTheme(0);
        dark.print(tile.hwnd());
        tile.setTheme(1);
        light.print(tile.hwnd());
        tile.setTheme(0);
        // One flag per pixel, row by row, matching at().
        ink.assign(static_cast<size_t>(W * H), false);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (dark.at(x, y) != light.at(x, y)) {
                    ink[static_cast<size_t>(y * W + x)] = true;
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                    top = top < 0 ? y : std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    }
    bool at(int x, int y) const { return ink[static_cast<size_t>(y * W + x)]; }
    // The groups of inked columns, left to right: first and last column and row.
    struct Group {
        int x0, x1, y0, y1;
    };
    // Adjacent inked columns merge into one group whose rows span those of its columns; a column
    // without ink starts a new group.
    std::vector<Group> groups() const
    {
        std::vector<Group> out;
        for (int x = left; x <= right; ++x) {
            int y0 = H, y1 = -1;
            for (int y = top; y <= bottom; ++y)
                if (at(x, y)) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            if (y1 < 0)
                continue;
            if (!out.empty() && out.back().x1 == x - 1) {
                out.back().x1 = x;
                out.back().y0 = std::min(out.back().y0, y0);
                out.back().y1 = std::max(out.back().y1, y1);
            } else {
                out.push_back({x, x, y0, y1});
            }
        }
        return out;
    }
    // The index of the last of three dots side by side (small groups on one
    // row in the lower half of the caption), or -1.
    int dotsEnd() const
    {
        // A dot is under 3 pixels each way and begins below the ink's middle: with top 10 and
        // bottom 20 its first row must be 16 or lower; three such groups on the same row make an
        // ellipsis.
        std::vector<Group> g = groups();
        auto dot = [&](const Group& d) {
            return d.x1 - d.x0 < 3 && d.y1 - d.y0 < 3 && 2 * d.y0 > top + bottom;
        };
        for (size_t i = 2; i < g.size(); ++i)
            if (dot(g[i]) && dot(g[i - 1]) && dot(g[i - 2]) && g[i].y0 == g[i - 1].y0 && g[i].y0 == g[i - 2].y0)
                return static_cast<int>(i);
        return -1;
    }
    // True only when the ellipsis is the caption's last group, with nothing drawn after it.
    bool endsWithDots() const { return dotsEnd() >= 0 && dotsEnd() + 1 == static_cast<int>(groups().size()); }
};

// Every function the sample configuration offers whose name is long or
// starts like another's, with "Fn" as the shortest.
const std::vector<std::wstring> kCaptionNames = {
    L"Brightness",    L"Brightness with NVIS", L"Screen Rotation", L"Soft Keyboard",       L"Network Switch",
    L"Control Centre", L"Control Panel",       L"UHF RFID Read",   L"UHF RFID Read Pure",  L"Smart Network Switch",
    L"Touch Screen Switch", L"Touch Switch",   L"EETI Touch Switch", L"NVIS Switch",       L"Fn"};

// A caption wider than its tile is drawn in a smaller font or cut after a
// whole character with an ellipsis; its ink stays inside the tile with at
// least the margin of its left side on the right, and no two functions'
// captions look alike, at the 64-pixel tiles (whose 8 to 10 pixel captions
// Wine draws wider than it measures them: docs/wine/controls.md) as at the
// 96-pixel ones.
TEST(FunctionTile, ACaptionThatDoesNotFitIsFittedOrEndsWithAnEllipsis)
{
    // Both sizes, in a window of 880x600.
    for (const wchar_t* size : {L"64x64", L"96x96"}) {
        SCOPED_TRACE(kh_test::utf8(size));
        TileWindow t({static_cast<int>(kCaptionNames.size()), 0, 0}, 700, size, kCaptionNames);
        RECT r = {0, 0, 880, 600};
        ASSERT_NO_FATAL_FAILURE(t.open(r, true));
        std::vector<std::unique_ptr<CaptionInk>> inks;
        for (const auto& tile : t.dlg.panel().tiles(0)) {
            const std::wstring& name = tile->getFunction()->Name;
            SCOPED_TRACE(kh_test::utf8(name));
            inks.emplace_back(new CaptionInk(*tile));
            const CaptionInk& c = *inks.back();
            // The ink must not touch the first column, and the right margin must be at least the
            // left one.
            ASSERT_GE(c.right, 0);
            EXPECT_GE(c.left, 1);
            EXPECT_GE(c.W - 1 - c.right, c.left) << "ink from " << c.left << " to " << c.right << " of " << c.W;
            // Short names are whole; the longest are cut and end in dots,
            // but for the words that tell them from another name's cut.
            if (name.size() <= 10) {
                EXPECT_EQ(c.dotsEnd(), -1);
            } else if (name.size() >= 18) {
                EXPECT_TRUE(name.compare(0, 4, L"UHF ") == 0 ? c.dotsEnd() >= 0 : c.endsWithDots());
            }
        }
        // Equal tile sizes make the masks equal in length, so != compares the inked pixels
        // themselves.
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j)
                EXPECT_TRUE(inks[i]->ink != inks[j]->ink)
                    << kh_test::utf8(kCaptionNames[i]) << " and " << kh_test::utf8(kCaptionNames[j]) << " look alike";
    }
}

// The tile sizes of the skin beside the programs.
std::vector<std::wstring> skinTileSizes()
{
    // Every subfolder of Skin\Tile counts as a size; entries whose names begin with a dot are
    // skipped, and a missing folder gives an empty list.
    std::vector<std::wstring> sizes;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((kh_test::binDir() + L"\\Skin\\Tile\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return sizes;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.cFileName[0] != L'.')
            sizes.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// The selected tile's wide dotted frame keeps off its caption: no frame
// pixel (what selecting changes) on or beside the caption's ink, at every
// tile size of the skin, in both themes, for short, descending and long
// captions.
TEST(FunctionTile, TheSelectionFrameKeepsOffTheCaption)
{
    const std::vector<std::wstring> sizes = skinTileSizes();
    ASSERT_GE(sizes.size(), 2u);
    std::vector<std::wstring> names = {L"Volume", L"Hot Key", L"Fn", L"Brightness with NVIS", L"Smart Arrow",
                                       L"Soft Keyboard", L"UHF RFID Read Pure", L"Touch Screen Switch"};
    for (const std::wstring& size : sizes) {
        SCOPED_TRACE(kh_test::utf8(size.c_str()));
        TileWindow t({static_cast<int>(names.size()), 0, 0}, 700, size.c_str(), names);
        RECT r = {0, 0, 880, 600};
        ASSERT_NO_FATAL_FAILURE(t.open(r, true));
        for (const auto& tile : t.dlg.panel().tiles(0)) {
            SCOPED_TRACE(kh_test::utf8(tile->getFunction()->Name.c_str()));
            tile->select(false);
            const CaptionInk caption(*tile);
            ASSERT_GE(caption.right, 0) << "no caption drawn";
            // The ink's box, grown by a pixel: a dot that touches counts.
            const int x0 = caption.left - 1, x1 = caption.right + 1, y0 = caption.top - 1, y1 = caption.bottom + 1;
            for (int theme : {0, 1}) {
                SCOPED_TRACE(theme == 1 ? "light" : "dark");
                tile->setTheme(theme);
                tile->select(false);
                cfg_test::Dib plain(caption.W, caption.H), selected(caption.W, caption.H);
                plain.print(tile->hwnd());
                tile->select(true);
                selected.print(tile->hwnd());
                tile->select(false);
                // FIRSTX and FIRSTY keep only the first frame pixel found in the box, for the
                // failure message.
                int framed = 0, onCaption = 0, firstX = -1, firstY = -1;
                for (int y = 0; y < caption.H; ++y)
                    for (int x = 0; x < caption.W; ++x) {
                        if (selected.at(x, y) == plain.at(x, y))
                            continue;
                        ++framed;
                        if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && onCaption++ == 0) {
                            firstX = x;
                            firstY = y;
                        }
                    }
                EXPECT_GT(framed, 0) << "no frame drawn";
                EXPECT_EQ(onCaption, 0) << "frame pixels in the caption's box (" << x0 << "," << y0 << ")-(" << x1
                                        << "," << y1 << ") of " << caption.W << "x" << caption.H << ", the first at ("
                                        << firstX << "," << firstY << ")";
            }
            tile->setTheme(0);
        }
    }
}

// fitLine gets a width, a largest height of 13, a smallest of 9, a weight and how many trailing
// words to keep after the ellipsis.
TEST(FunctionTile, FittedLinesAreWholeOrEndWithAnEllipsis)
{
    HDC dc = CreateCompatibleDC(nullptr);
    struct {
        const wchar_t* text;
        int width;
        bool whole;
        int keepWords;
        const wchar_t* tail; // what follows the ellipsis
    } cases[] = {
        {L"Fn", 80, true, 0, L""},
        {L"Screen Rotation", 80, true, 0, L""},
        {L"Screen Rotation", 48, false, 0, L""},
        {L"Smart Network Switch", 52, false, 0, L""},
        {L"UHF RFID Read Pure", 52, false, 1, L" Pure"},
        // A name of one word keeps nothing after the ellipsis.
        {L"Calculatorcalculator", 52, false, 1, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << kh_test::utf8(c.text) << " in " << c.width);
        hvn::FittedLine line = hvn::fitLine(dc, c.text, c.width, 13, 9, FW_BOLD, c.keepWords);
        std::wstring text = c.text;
        EXPECT_EQ(line.cut, !c.whole);
        // A cut line is HEAD, three dots and TAIL at the smallest height 9, with HEAD a leading
        // part of the name; TAIL starts with the space before the kept word.
        if (c.whole) {
            EXPECT_EQ(line.text, text);
        } else {
            std::wstring tail = c.tail;
            EXPECT_EQ(line.tail, tail);
            EXPECT_EQ(line.text, line.head + L"..." + tail);
            EXPECT_FALSE(line.head.empty());
            EXPECT_EQ(text.compare(0, line.head.size(), line.head), 0);
            EXPECT_EQ(line.height, 9);
        }
        EXPECT_GE(line.height, 9);
        EXPECT_LE(line.height, 13);
        // Measures the result in a font of the chosen height on the same memory DC; the text must
        // fit the given width whether it was shrunk or cut.
        HFONT font = hvn::createFont(line.height, FW_BOLD);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size = {};
        GetTextExtentPoint32W(dc, line.text.c_str(), static_cast<int>(line.text.size()), &size);
        SelectObject(dc, old);
        DeleteObject(font);
        EXPECT_LE(size.cx, c.width);
    }
    DeleteDC(dc);
}
