// Device buttons on a window: their control ids, their place per display
// orientation, the picture chosen from the size folders, the frame of a
// selected button and what a tap reports. A screenshot over the real skin.
#include "FunctionPicture.h"
#include "HvnDeviceButtonIcon.h"
#include "TunewellGlobals.h"

#include "ConfigTestSupport.h"
#include "PaintProbe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using cfg_test::Host;

// A picture file of one colour.
bool solidPng(const std::wstring& path, COLORREF c)
{
    // Fills a 16 by 16 DIB with one colour and saves it as PNG; returns false without writing if
    // no pixel memory came back.
    void* bits = nullptr;
    wl::Bitmap bmp = wl::dibSection(nullptr, 16, 16, &bits);
    if (!bits)
        return false;
    DWORD* p = static_cast<DWORD*>(bits);
    for (int i = 0; i < 16 * 16; ++i)
        p[i] = 0xFF000000 | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    return wl::saveBitmapPng(bmp.get(), path.c_str());
}

using cfg_test::funcOf;

// Returns a created, programmable button with the given id and orientation-0 rectangle. It is
// created with an empty rectangle, so its window gets a size only through moveToOrientationRect.
// The caller owns it, and the tests call destory before it goes.
std::unique_ptr<HvnDeviceButtonIcon> makeButton(HWND parent, int id, const RECT& r0)
{
    std::unique_ptr<HvnDeviceButtonIcon> b(new HvnDeviceButtonIcon());
    b->m_buttonId = id;
    b->setTextHeight(18);
    // The rectangle for orientation 0; the orientation test expects the rectangles of the other
    // orientations to be computed from it.
    b->m_rects[0] = r0;
    EXPECT_TRUE(b->create(RECT{}, parent, id));
    b->setProgramable(true);
    return b;
}

// Collects what onButton received; buttonId stays -1 and count stays 0 until a report arrives.
struct Clicked {
    int buttonId = -1;
    FuncData normal, winlogon, fn;
    int count = 0;
};

// Click listener: context is the Clicked to fill, and each call copies the three records and
// counts one report.
void onButton(void* context, DWORD buttonId, const FuncData* normal, const FuncData* winlogon, const FuncData* fn)
{
    Clicked* c = static_cast<Clicked*>(context);
    c->buttonId = static_cast<int>(buttonId);
    c->normal = *normal;
    c->winlogon = *winlogon;
    c->fn = *fn;
    ++c->count;
}

class DeviceButtons : public ::testing::Test {
protected:
    // GDI+ is started for every test, and the test stops at once if it cannot start.
    // gExeFolderPath is saved because some tests point it at their own folders, and TearDown puts
    // it back.
    void SetUp() override
    {
        ASSERT_TRUE(m_gdiplus.start());
        m_savedFolder = gExeFolderPath;
    }
    void TearDown() override { gExeFolderPath = m_savedFolder; }
    wl::GdiplusSession m_gdiplus;
    std::wstring m_savedFolder;
};

} // namespace

TEST_F(DeviceButtons, WindowsTakeConsecutiveIdsAndTurnWithTheScreen)
{
    // The host covers the whole screen because the rectangles of the turned orientations are
    // computed from the screen size.
    Host host(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0x1D1814);
    const RECT r0 = {100, 200, 160, 240};
    std::unique_ptr<HvnDeviceButtonIcon> a = makeButton(host.hwnd(), 1, r0);
    std::unique_ptr<HvnDeviceButtonIcon> b = makeButton(host.hwnd(), 2, r0);
    int first = GetDlgCtrlID(a->HvnFunctionIcon::hwnd());
    // Ids are handed out from 0x2300 upward, one per window, so the second button gets the next
    // one.
    EXPECT_GE(first, 0x2300);
    EXPECT_EQ(GetDlgCtrlID(b->HvnFunctionIcon::hwnd()), first + 1);

    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int orientation;
        bool moved;
    } cases[] = {{1, true}, {2, true}, {3, true}, {0, true}, {-1, false}, {4, false}};
    RECT last = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(a->moveToOrientationRect(c.orientation), c.moved);
        RECT w = {};
        GetWindowRect(a->HvnFunctionIcon::hwnd(), &w);
        // For a refused orientation, the expected place is the previous window rectangle.
        RECT want = last;
        if (c.moved) {
            ASSERT_TRUE(HvnDeviceButtonIcon::orientationRect(r0, c.orientation, cx, cy, want));
            // The button stores the computed rectangle under that orientation's index.
            EXPECT_EQ(a->m_rects[c.orientation].left, want.left);
            EXPECT_EQ(a->m_rects[c.orientation].bottom, want.bottom);
        }
        EXPECT_EQ(w.left, want.left);
        EXPECT_EQ(w.top, want.top);
        EXPECT_EQ(w.right, want.right);
        EXPECT_EQ(w.bottom, want.bottom);
        last = w;
    }
    // Destroying the window clears the handle the button reports.
    a->destory();
    EXPECT_EQ(a->HvnFunctionIcon::hwnd(), nullptr);
}

// The picture comes from the best size folder, ties decided by name; a
// picture that is missing keeps the previous one.
TEST_F(DeviceButtons, PictureFromTheSizeFolderThatFitsTheButton)
{
    kh_test::ScratchDir dir(L"btnskin");
    // Pointing the program folder at the scratch folder makes Skin\Tile below it the place where
    // pictures are looked up.
    gExeFolderPath = dir.path();
    std::wstring tile = dir.path() + L"\\Skin";
    CreateDirectoryW(tile.c_str(), nullptr);
    tile += L"\\Tile";
    CreateDirectoryW(tile.c_str(), nullptr);
    FuncData volumeUp = funcOf(5, 0x05, L"Volume", L"Up");
    // The expected paths are built from this name, so they match only if the button names its
    // picture the same way.
    std::wstring file = getFunctionPictureFileName(volumeUp, getFunctionTileColor(0x05));
    // Created in the order the name order does not follow.
    for (const wchar_t* size : {L"68x44", L"64x48", L"32x32"}) {
        CreateDirectoryW((tile + L"\\" + size).c_str(), nullptr);
        ASSERT_TRUE(solidPng(tile + L"\\" + size + L"\\" + file, RGB(0, 0, 200)));
    }
    // A picture directly in Tile, which the 300 by 300 button reaches through a path with an empty
    // size folder.
    ASSERT_TRUE(solidPng(tile + L"\\" + file, RGB(0, 200, 0)));

    Host host(800, 600, 0x1D1814);
    struct Case {
        RECT r0;
        FuncData record;
        bool shown;
        std::wstring picture; // after the call
    } cases[] = {
        {{100, 200, 160, 240}, volumeUp, true, tile + L"\\64x48\\" + file},
        {{100, 200, 132, 232}, volumeUp, true, tile + L"\\32x32\\" + file},
        // Larger than every folder: no size folder in the path.
        {{0, 0, 300, 300}, volumeUp, true, tile + L"\\\\" + file},
    };
    // A 60 by 40 button fits inside both 68x44 and 64x48 and is expected to get 64x48; a 32 by 32
    // button gets the exact 32x32 folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.picture));
        std::unique_ptr<HvnDeviceButtonIcon> b = makeButton(host.hwnd(), 1, c.r0);
        EXPECT_EQ(b->setShowFunction(c.record), c.shown);
        EXPECT_EQ(b->getPicturePath(), c.picture);
        EXPECT_TRUE(b->hasPicture());
        // No picture for this one: the previous stays, the record is taken.
        FuncData missing = funcOf(9, 0x09, L"Nothing Here");
        // Record 9 has no picture file in any folder.
        EXPECT_FALSE(b->setShowFunction(missing));
        EXPECT_EQ(b->getPicturePath(), c.picture);
        // The record is stored even though no picture was found for it.
        EXPECT_EQ(b->m_showFunction.Id, 9u);
        b->destory();
    }
}

TEST_F(DeviceButtons, SelectedFrameFollowsThemeAndProgrammableFlag)
{
    Host host(400, 300, 0x1D1814);
    struct Case {
        int theme;
        bool programmable;
        COLORREF frame;
    } cases[] = {
        {0, true, 0x00FFFF}, {2, true, 0x00FFFF}, {1, true, 0x000000}, {0, false, 0xD7C3B5}, {1, false, 0xD7C3B5},
    };
    // The button is 100 by 80, the size of the Dib, so pixel (3, 40) lies on its left edge and
    // (50, 3) on its top edge.
    std::unique_ptr<HvnDeviceButtonIcon> b = makeButton(host.hwnd(), 3, RECT{20, 20, 120, 100});
    // Gives the window its size, since it was created with an empty rectangle.
    ASSERT_TRUE(b->moveToOrientationRect(0));
    cfg_test::Dib dib(100, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.theme << " " << c.programmable);
        // Theme and flag are both set before selecting, so the frame is drawn with the two of
        // them. When not programmable, the frame colour is the same in every theme, and theme 2
        // matches theme 0.
        b->setTheme(c.theme);
        b->setProgramable(c.programmable);
        EXPECT_TRUE(b->select(true));
        EXPECT_TRUE(b->isSelected());
        dib.print(b->HvnFunctionIcon::hwnd());
        EXPECT_TRUE(cfg_test::colourNear(dib.at(3, 40), c.frame));
        EXPECT_TRUE(cfg_test::colourNear(dib.at(50, 3), c.frame));
    }
    EXPECT_TRUE(b->select(false));
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(b->getState(), HvnControl::STATE_NORMAL);
    // Made programmable again, the frame follows the theme.
    b->setTheme(1);
    b->setProgramable(true);
    b->select(true);
    dib.print(b->HvnFunctionIcon::hwnd());
    EXPECT_TRUE(cfg_test::colourNear(dib.at(3, 40), 0x000000));
}

TEST_F(DeviceButtons, TapReportsTheButtonAndItsCurrentRecords)
{
    Host host(400, 300, 0x1D1814);
    std::unique_ptr<HvnDeviceButtonIcon> b = makeButton(host.hwnd(), 7, RECT{20, 20, 120, 100});
    ASSERT_TRUE(b->moveToOrientationRect(0));
    // Slots 0, 1 and 2 come back as the normal, winlogon and fn records of the report.
    b->setCurrentFunction(0, funcOf(5, 0x05, L"Volume", L"Up"));
    b->setCurrentFunction(1, funcOf(6, 0x06, L"Security"));
    b->setCurrentFunction(2, funcOf(3, 0x03, L"Fn"));
    Clicked first, second;
    // Both listeners are called for one tap, each with its own context.
    b->addClickListener(&onButton, &first);
    b->addClickListener(&onButton, &second);
    HWND h = b->HvnFunctionIcon::hwnd();
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    for (Clicked* c : {&first, &second}) {
        EXPECT_EQ(c->count, 1);
        EXPECT_EQ(c->buttonId, 7);
        EXPECT_EQ(c->normal.AppParameter, L"Up");
        EXPECT_EQ(c->winlogon.Id, 6u);
        EXPECT_EQ(c->fn.Id, 3u);
    }
    // A press that ends elsewhere reports nothing.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // (500, 500) lies outside the 100 by 80 window, so the release there does not count as a tap.
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 500));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
    // The press may have captured the mouse; releasing it keeps that capture out of later tests.
    ReleaseCapture();
    EXPECT_EQ(first.count, 1);
}

// A row of buttons over the skin beside the program, one selected, in both
// themes and turned by 90 degrees.
TEST_F(DeviceButtons, ScreenshotOverTheSkin)
{
    // The real skin beside the built program is used, so a picture missing from it makes
    // setShowFunction fail.
    gExeFolderPath = kh_test::binDir();
    struct Button {
        RECT r0;
        FuncData record;
        bool programmable;
    } buttons[] = {
        {{40, 40, 104, 104}, funcOf(5, 0x05, L"Volume", L"Up"), true},
        {{40, 130, 104, 194}, funcOf(6, 0x0B, L"Brightness", L"On/Off"), true},
        {{40, 220, 104, 284}, funcOf(7, 0x0E, L"Camera"), true},
        {{40, 310, 104, 374}, funcOf(8, 0x06, L"Security"), false},
        {{140, 40, 280, 120}, funcOf(9, 0x0C, L"Hot Key", L"17,18,0,0,46,1,0"), true},
    };
    for (int theme : {0, 1}) {
        for (int orientation : {0, 1}) {
            SCOPED_TRACE(testing::Message() << theme << " " << orientation);
            Host host(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), hvn::background(theme));
            std::vector<std::unique_ptr<HvnDeviceButtonIcon>> made;
            for (const Button& b : buttons) {
                // Ids run from 1 to 5 in the order of the table.
                made.push_back(makeButton(host.hwnd(), static_cast<int>(made.size()) + 1, b.r0));
                made.back()->setProgramable(b.programmable);
                made.back()->setTheme(theme);
                ASSERT_TRUE(made.back()->moveToOrientationRect(orientation));
                EXPECT_TRUE(made.back()->setShowFunction(b.record)) << kh_test::utf8(b.record.Name);
            }
            // One programmable and one fixed button are selected, so both kinds of frame appear in
            // the picture.
            made[1]->select(true);
            made[3]->select(true);
            InvalidateRect(host.hwnd(), nullptr, TRUE);
            UpdateWindow(host.hwnd());
            // Lets queued paint messages run before the screen is captured.
            cfg_test::pump(200);
            RECT area = {0, 0, 480, 420};
            // For orientation 1 the capture is taken at the screen's right edge, with width and
            // height swapped to 420 by 480.
            if (orientation == 1)
                area = RECT{GetSystemMetrics(SM_CXSCREEN) - 420, 0, GetSystemMetrics(SM_CXSCREEN), 480};
            wchar_t file[64];
            // Gives names such as device_buttons_light_90.png for theme 1 at orientation 1.
            swprintf(file, 64, L"\\device_buttons_%ls_%d.png", theme == 1 ? L"light" : L"dark", orientation * 90);
            EXPECT_TRUE(wl::saveScreenPng(area, (cfg_test::artifactsDir() + file).c_str()));
            for (auto& b : made)
                b->destory();
        }
    }
}
