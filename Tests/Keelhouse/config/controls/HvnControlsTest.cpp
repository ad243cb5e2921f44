/*
 * Exercises the Hvn controls through their windows. Paint tests print a control into a Dib and
 * compare chosen pixels with colours that depend on the theme. Input tests send mouse and touch
 * messages directly to the window and count how often the click listeners fire, while picture
 * tests feed the icon good, missing and broken files. make builds any kind of control in a theme
 * and drives it into a look with the same messages a user would cause; solidPng writes the picture
 * files and count serves as the listener. Screenshots and a check of the program's embedded
 * manifest close the file.
 */
#include "ConfigTestSupport.h"
#include "HvnButton.h"
#include "HvnFunctionIcon.h"
#include "HvnFunctionInfoItem.h"
#include "HvnRadioButton.h"
#include "HvnWorkEnvironmentButton.h"
#include "PaintProbe.h"
#include "WlImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using cfg_test::GdiplusOn;
using cfg_test::Host;

// Click listener used by every test: context points at an int that counts the clicks.
void count(void* ctx)
{
    ++*static_cast<int*>(ctx);
}

LPARAM at(int x, int y)
{
    return MAKELPARAM(x, y);
}

// A solid picture file of one colour.
std::wstring solidPng(const kh_test::ScratchDir& dir, const wchar_t* name, COLORREF c, int w = 64, int h = 64)
{
    // Needs GDI+ running, which every caller arranges with GdiplusOn; the Graphics is scoped so it
    // is released before the bitmap is saved.
    std::wstring path = dir.file(name);
    Gdiplus::Bitmap b(w, h, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&b);
        g.Clear(Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)));
    }
    CLSID png = {};
    // The string is parsed into the encoder id handed to Save.
    CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
    b.Save(path.c_str(), &png, nullptr);
    return path;
}

bool anyNear(const cfg_test::Dib& dib, const RECT& r, COLORREF c)
{
    // Stops at the first pixel within a tolerance of 60 of c; an empty rectangle yields false.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (cfg_test::colourNear(dib.at(x, y), c, 60))
                return true;
    return false;
}

// Kind picks the control class and Look the state make puts it in. Each look affects only the
// kinds whose branch reads it: Checked the radio, NoText the item, SelectedFixed the icon.
enum Kind { Button, Radio, Icon, Item, WorkEnv };
enum Look { Normal, Hover, Pressed, Selected, SelectedFixed, Checked, NoText };

// One control of KIND in THEME on HOST after SETUP; owned by the caller.
std::unique_ptr<HvnControl> make(Kind kind, int theme, Look setup, HWND host, const std::wstring& picture)
{
    RECT r = {10, 10, 10, 10};
    switch (kind) {
    case Button: {
        auto b = std::make_unique<HvnButton>();
        r = {0, 0, 100, 40};
        EXPECT_TRUE(b->create(host, 4612, r, 0x5000400B));
        b->setColors(hvn::buttonColors(theme));
        b->setText(L"OK");
        HWND h = b->hwnd();
        // Hover is a mouse move and Pressed a button press at the centre, so the control reaches
        // those states through its own message handling.
        if (setup == Hover)
            SendMessageW(h, WM_MOUSEMOVE, 0, at(50, 20));
        if (setup == Pressed)
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(50, 20));
        return b;
    }
    case Radio: {
        auto b = std::make_unique<HvnRadioButton>();
        r = {0, 0, 160, 30};
        EXPECT_TRUE(b->Create(L"Up", 0x5000400B, r, host, 0x2201));
        // The radio takes its colours and text height through fields, which are set before the
        // test prints it.
        b->m_backgroundColor = hvn::background(theme);
        b->m_foregroundColor = hvn::foreground(theme);
        b->m_textHeight = 18;
        b->m_checked = setup == Checked;
        return b;
    }
    case Icon: {
        auto b = std::make_unique<HvnFunctionIcon>();
        EXPECT_TRUE(b->create(host, 0x2300));
        // Created without a size, so it is given 80 by 80 before the picture goes in.
        MoveWindow(b->hwnd(), 0, 0, 80, 80, FALSE);
        EXPECT_TRUE(b->setPicture(picture));
        HWND h = b->hwnd();
        if (setup == Hover)
            SendMessageW(h, WM_MOUSEMOVE, 0, at(40, 40));
        if (setup == Pressed)
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(40, 40));
        // Selected and SelectedFixed differ only in m_programmable, which the paint test shows
        // decides the frame colour; both set the selected flag and the state.
        if (setup == Selected || setup == SelectedFixed) {
            b->m_programmable = setup == Selected;
            b->setSelected(true);
            b->setState(HvnControl::STATE_SELECTED);
        }
        return b;
    }
    case Item: {
        auto b = std::make_unique<HvnFunctionInfoItem>();
        r = {0, 0, 400, 40};
        EXPECT_TRUE(b->create(host, 4618, r, L"Function", L"Volume up and down", 16));
        b->m_titleWidth = 80;
        b->setTheme(theme);
        // NoText clears the flag that draws the value text.
        b->m_showText = setup == NoText ? FALSE : TRUE;
        return b;
    }
    case WorkEnv: {
        auto b = std::make_unique<HvnWorkEnvironmentButton>();
        r = {0, 0, 200, 50};
        EXPECT_TRUE(b->create(host, 4615, r, L"Desktop", 20));
        b->setTheme(theme);
        HWND h = b->hwnd();
        if (setup == Hover)
            SendMessageW(h, WM_MOUSEMOVE, 0, at(100, 25));
        if (setup == Pressed)
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 25));
        if (setup == Selected)
            b->setSelected(true);
        return b;
    }
    }
    // Reached only for a Kind value outside the enumeration.
    return nullptr;
}

} // namespace

TEST(HvnControls, PaintEachStateInEachTheme)
{
    GdiplusOn gdiplus;
    kh_test::ScratchDir dir(L"hvnpaint");
    const COLORREF green = RGB(0, 192, 0);
    std::wstring picture = solidPng(dir, L"Pic.png", green);
    Host host(600, 300, RGB(90, 90, 90));
    ASSERT_NE(host.hwnd(), nullptr);

    struct Probe {
        int x, y;
        // The expected colour of a theme: 0 dark, 1 light.
        COLORREF dark, light;
    };
    struct Case {
        const char* name;
        Kind kind;
        Look setup;
        std::vector<Probe> probes;
    } cases[] = {
        {"button normal", Button, Normal, {{5, 5, 0x333333, 0xCCCCCC}}},
        {"button hover frame over the fill", Button, Hover, {{1, 1, 0x858585, 0x7A7A7A}, {8, 8, 0x333333, 0xCCCCCC}}},
        {"button pressed", Button, Pressed, {{5, 5, 0x666666, 0x999999}}},
        {"radio empty circle", Radio, Normal, {{11, 15, 0x1D1814, 0xE3E3E3}, {1, 15, 0xFFFFFF, 0x000000},
                                               {150, 3, 0x1D1814, 0xE3E3E3}}},
        {"radio checked dot", Radio, Checked, {{11, 15, 0xFFFFFF, 0x000000}}},
        {"icon picture", Icon, Normal, {{0, 0, green, green}, {40, 40, green, green}}},
        {"icon hover frame", Icon, Hover, {{0, 0, 0xFFFFFF, 0xFFFFFF}, {3, 3, green, green}}},
        {"icon pressed frame", Icon, Pressed, {{1, 1, 0x1D1814, 0x1D1814}, {6, 6, green, green}}},
        {"icon selected, programmable", Icon, Selected, {{4, 4, 0x00FFFF, 0x00FFFF}, {12, 12, green, green}}},
        {"icon selected, fixed", Icon, SelectedFixed, {{4, 4, 0xD7C3B5, 0xD7C3B5}}},
        {"info item pill, outline, background", Item, Normal,
         {{60, 5, 0xFFFFFF, 0x000000}, {250, 2, 0xFFFFFF, 0x000000}, {250, 12, 0x1D1814, 0xE3E3E3}}},
        {"work environment normal", WorkEnv, Normal, {{190, 25, 0x333333, 0xCCCCCC}}},
        {"work environment hover", WorkEnv, Hover, {{1, 25, 0x858585, 0x7A7A7A}, {190, 25, 0x333333, 0xCCCCCC}}},
        {"work environment pressed", WorkEnv, Pressed, {{190, 25, 0x666666, 0x999999}}},
        {"work environment selected", WorkEnv, Selected, {{3, 25, 0x00FFFF, 0x000000}, {190, 25, 0x333333, 0xCCCCCC}}},
    };
    // Theme 2 (anything but 1) is dark.
    for (int theme : {0, 1, 2}) {
        // Worked row: the hovering button has a frame pixel at (1, 1), 0x858585 in dark, and fill
        // at (8, 8) inside the frame, 0x333333 in dark.
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " theme " + std::to_string(theme));
            std::unique_ptr<HvnControl> c = make(k.kind, theme, k.setup, host.hwnd(), picture);
            ASSERT_NE(c->hwnd(), nullptr);
            // 400 by 80 is wide enough for the 400 pixel info item and tall enough for the 80 by
            // 80 icon.
            cfg_test::Dib dib(400, 80);
            dib.print(c->hwnd());
            for (const Probe& p : k.probes) {
                SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
                // Only theme 1 takes the light colour; themes 0 and 2 take the dark one.
                EXPECT_TRUE(cfg_test::colourNear(dib.at(p.x, p.y), theme == 1 ? p.light : p.dark));
            }
            // Destroyed before the next case, so each print shows only the control under test.
            c->destroy();
        }
    }
}

TEST(HvnControls, TextsOnlyWhereTheyBelong)
{
    GdiplusOn gdiplus;
    Host host(600, 300, RGB(90, 90, 90));
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        COLORREF fg = hvn::foreground(theme);
        // The info item's value text is drawn only with the show-text flag.
        for (Look s : {Normal, NoText}) {
            // The Item branch of make never reads the picture, so an empty path is passed.
            std::unique_ptr<HvnControl> item = make(Item, theme, s, host.hwnd(), L"");
            cfg_test::Dib dib(400, 40);
            dib.print(item->hwnd());
            // A band to the right of the title column, where only the value text is drawn.
            RECT value = {135, 10, 360, 30};
            EXPECT_EQ(anyNear(dib, value, fg), s == Normal);
            item->destroy();
        }
        // A caption is drawn in the text colour; an empty one draws nothing.
        for (const wchar_t* caption : {L"OK", L""}) {
            // A fresh button for each caption, so the empty one cannot show text left over from
            // OK.
            HvnButton b;
            RECT r = {0, 0, 100, 40};
            ASSERT_TRUE(b.create(host.hwnd(), 4612, r, 0x5000400B));
            b.setColors(hvn::buttonColors(theme));
            b.setText(caption);
            cfg_test::Dib dib(100, 40);
            dib.print(b.hwnd());
            RECT middle = {30, 8, 70, 32};
            // An empty caption must leave the middle free of the text colour.
            EXPECT_EQ(anyNear(dib, middle, hvn::buttonColors(theme).text), caption[0] != 0);
        }
    }
}

TEST(HvnControls, ClickNeedsPressAndReleaseOnTheControl)
{
    GdiplusOn gdiplus;
    kh_test::ScratchDir dir(L"hvnclick");
    std::wstring picture = solidPng(dir, L"Pic.png", RGB(0, 0, 200));
    Host host(600, 300, RGB(90, 90, 90));
    wl::Window other;
    // A second window at x 700, beyond the 600 wide host, that takes the capture away in the Lost
    // case.
    ASSERT_TRUE(other.create(0, L"other", WS_POPUP, 700, 0, 20, 20, nullptr, 0));

    enum Ev { DownIn, UpIn, UpOut, MoveOut, Lost };
    struct Case {
        const char* name;
        std::vector<Ev> events;
        int clicks;
    } cases[] = {
        {"press and release on it", {DownIn, UpIn}, 1},
        {"release elsewhere", {DownIn, MoveOut, UpOut}, 0},
        {"release without a press", {UpIn}, 0},
        {"capture taken (a box opened) before the release", {DownIn, Lost, UpIn}, 0},
        {"twice", {DownIn, UpIn, DownIn, UpIn}, 2},
    };
    // Each kind is cast to its own class to attach the listener.
    for (Kind kind : {Button, Radio, Icon, WorkEnv}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " kind " + std::to_string(kind));
            std::unique_ptr<HvnControl> c = make(kind, 0, Normal, host.hwnd(), picture);
            int clicks = 0;
            if (kind == Button)
                static_cast<HvnButton*>(c.get())->addClickListener(&count, &clicks);
            if (kind == Radio)
                static_cast<HvnRadioButton*>(c.get())->addClickListener(&count, &clicks);
            if (kind == Icon)
                static_cast<HvnFunctionIcon*>(c.get())->addClickListener(&count, &clicks);
            if (kind == WorkEnv)
                static_cast<HvnWorkEnvironmentButton*>(c.get())->addClickListener(&count, &clicks);
            HWND h = c->hwnd();
            for (Ev e : k.events) {
                switch (e) {
                case DownIn: SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5)); break;
                case UpIn: SendMessageW(h, WM_LBUTTONUP, 0, at(5, 5)); break;
                // (-30, 500) lies outside every control made here.
                case UpOut: SendMessageW(h, WM_LBUTTONUP, 0, at(-30, 500)); break;
                case MoveOut: SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, at(-30, 500)); break;
                // Moving the capture to another window stands in for a dialog opening between
                // press and release.
                case Lost: SetCapture(other.hwnd()); break;
                }
            }
            // Drops any capture still held, so the next case does not start with a window holding
            // the mouse.
            ReleaseCapture();
            EXPECT_EQ(clicks, k.clicks);
            c->destroy();
        }
    }
}

TEST(HvnControls, StatesAfterAClickAndRepeatedChoices)
{
    GdiplusOn gdiplus;
    Host host(600, 300, RGB(90, 90, 90));
    int clicks = 0;

    HvnButton button;
    RECT r = {0, 0, 100, 40};
    ASSERT_TRUE(button.create(host.hwnd(), 4612, r, 0x5000400B));
    button.addClickListener(&count, &clicks);
    // The button is pressed between down and up, and returns to normal after the click.
    SendMessageW(button.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    EXPECT_EQ(button.getState(), HvnControl::STATE_PRESSED);
    SendMessageW(button.hwnd(), WM_LBUTTONUP, 0, at(5, 5));
    EXPECT_EQ(button.getState(), HvnControl::STATE_NORMAL);
    EXPECT_EQ(clicks, 1);

    // A checked radio button still tells its editor; it never checks itself.
    HvnRadioButton radio;
    ASSERT_TRUE(radio.Create(L"Up", 0x5000400B, r, host.hwnd(), 0x2201));
    radio.addClickListener(&count, &clicks);
    radio.m_checked = TRUE;
    SendMessageW(radio.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    SendMessageW(radio.hwnd(), WM_LBUTTONUP, 0, at(5, 5));
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(radio.m_checked);
    radio.m_checked = FALSE;
    SendMessageW(radio.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    SendMessageW(radio.hwnd(), WM_LBUTTONUP, 0, at(5, 5));
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(radio.m_checked);

    // The selected work environment pressed again notifies again and stays
    // pressed until the layer marks its choice.
    HvnWorkEnvironmentButton env;
    ASSERT_TRUE(env.create(host.hwnd(), 4615, r, L"Fn", 20));
    env.addClickListener(&count, &clicks);
    env.setSelected(true);
    SendMessageW(env.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    SendMessageW(env.hwnd(), WM_LBUTTONUP, 0, at(5, 5));
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(env.m_state, HvnControl::STATE_PRESSED);
    // The message stands in for the pointer leaving; afterwards the environment button, still the
    // selected one, shows as selected again.
    SendMessageW(env.hwnd(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(env.m_state, HvnControl::STATE_SELECTED);
}

TEST(HvnControls, IconTouchSlideOfMoreThanTwoPixelsCancelsTheClick)
{
    GdiplusOn gdiplus;
    Host host(600, 300, RGB(90, 90, 90));
    wl::TouchInjector touch;
    struct Case {
        const char* name;
        std::vector<int> ys; // touch down at the first, moves to the rest
        bool click;
    } cases[] = {
        {"no move", {40}, true},
        {"moves of exactly 2 pixels, 6 in all", {40, 42, 44, 46}, true},
        {"one move of 3 pixels down", {40, 43}, false},
        {"one move of 3 pixels up", {40, 37}, false},
        {"small moves, then one of 3", {40, 41, 42, 45}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HvnFunctionIcon icon;
        ASSERT_TRUE(icon.create(host.hwnd(), 0x2300));
        MoveWindow(icon.hwnd(), 0, 0, 80, 80, FALSE);
        int clicks = 0;
        icon.addClickListener(&count, &clicks);
        // Windows sends the touch, then the mouse press it makes of it.
        EXPECT_EQ(touch.send(icon.hwnd(), wl::TouchContact::Down, 30, k.ys[0]), 0);
        SendMessageW(icon.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(30, k.ys[0]));
        // Each move is sent as a touch update. The table shows the limit applies to each move, not
        // to the total: 40, 42, 44, 46 travels 6 and still clicks, while 40, 41, 42, 45 fails on
        // its last step of 3.
        for (size_t i = 1; i < k.ys.size(); ++i)
            touch.send(icon.hwnd(), wl::TouchContact::Move, 30, k.ys[i]);
        // The release is sent at the last touch position.
        SendMessageW(icon.hwnd(), WM_LBUTTONUP, 0, at(30, k.ys.back()));
        EXPECT_EQ(clicks, k.click ? 1 : 0);
        if (!k.click) {
            // A cancelled slide also leaves the icon out of the pressed state.
            EXPECT_EQ(icon.getState(), HvnControl::STATE_NORMAL);
        }
    }
    EXPECT_GT(touch.closed(), 0);
}

TEST(HvnControls, IconPictureRefusalsKeepThePreviousPicture)
{
    GdiplusOn gdiplus;
    kh_test::ScratchDir dir(L"hvnpic");
    std::wstring a = solidPng(dir, L"A.png", RGB(1, 2, 3));
    std::wstring bad = dir.file(L"Bad.png");
    kh_test::writeFileBytes(bad, "not a picture");
    HvnFunctionIcon icon;
    ASSERT_TRUE(icon.setPicture(a));
    // An empty path, a missing file and a folder are all refused without touching the loaded
    // picture.
    for (const std::wstring& path : {std::wstring(), dir.file(L"Missing.png"), dir.path()}) {
        SCOPED_TRACE(kh_test::utf8(path));
        EXPECT_FALSE(icon.setPicture(path));
        EXPECT_EQ(icon.getPicturePath(), a);
        EXPECT_TRUE(icon.hasPicture());
    }
    // A file that is there but no picture leaves no bitmap.
    EXPECT_FALSE(icon.setPicture(bad));
    EXPECT_FALSE(icon.hasPicture());
    // The picture file is not held open.
    ASSERT_TRUE(icon.setPicture(a));
    EXPECT_TRUE(DeleteFileW(a.c_str()));
}

TEST(HvnControls, ScreenshotsOfEveryControlInBothThemes)
{
    GdiplusOn gdiplus;
    kh_test::ScratchDir dir(L"hvnshot");
    std::wstring picture = solidPng(dir, L"Pic.png", RGB(40, 110, 200));
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        Host host(640, 360, hvn::background(theme));
        ASSERT_NE(host.hwnd(), nullptr);
        HvnButton ok, cancel;
        HvnRadioButton up, down;
        HvnFunctionIcon icon, selected;
        HvnFunctionInfoItem item;
        HvnWorkEnvironmentButton desk, fn;
        HWND h = host.hwnd();
        // Controls are placed at fixed spots so the pixel probes below can find them: buttons
        // along the top, radios under them, icons at the right, the item across the middle and the
        // environment buttons at the bottom.
        RECT r = {20, 20, 160, 70};
        ASSERT_TRUE(ok.create(h, 4612, r, 0x5000400B));
        r = {180, 20, 320, 70};
        ASSERT_TRUE(cancel.create(h, 4613, r, 0x5000400B));
        for (HvnButton* b : {&ok, &cancel})
            b->setColors(hvn::buttonColors(theme));
        ok.setText(L"OK");
        cancel.setText(L"Cancel");
        r = {20, 90, 220, 120};
        ASSERT_TRUE(up.Create(L"Up", 0x5000400B, r, h, 0x2201));
        r = {20, 125, 220, 155};
        ASSERT_TRUE(down.Create(L"Down", 0x5000400B, r, h, 0x2202));
        for (HvnRadioButton* b : {&up, &down}) {
            b->m_backgroundColor = hvn::background(theme);
            b->m_foregroundColor = hvn::foreground(theme);
            b->m_textHeight = 20;
        }
        up.m_checked = TRUE;
        ASSERT_TRUE(icon.create(h, 0x2300));
        ASSERT_TRUE(selected.create(h, 0x2301));
        MoveWindow(icon.hwnd(), 360, 20, 96, 96, TRUE);
        MoveWindow(selected.hwnd(), 480, 20, 96, 96, TRUE);
        for (HvnFunctionIcon* i : {&icon, &selected})
            ASSERT_TRUE(i->setPicture(picture));
        // This icon is shown selected and programmable, as in the paint test.
        selected.m_programmable = true;
        selected.setSelected(true);
        selected.setState(HvnControl::STATE_SELECTED);
        r = {20, 180, 620, 230};
        ASSERT_TRUE(item.create(h, 4618, r, L"Function", L"Volume", 20));
        item.m_titleWidth = 110;
        item.setTheme(theme);
        r = {20, 260, 220, 330};
        ASSERT_TRUE(desk.create(h, 4615, r, L"Desktop", 24));
        r = {240, 260, 440, 330};
        ASSERT_TRUE(fn.create(h, 4617, r, L"Fn", 24));
        desk.setTheme(theme);
        fn.setTheme(theme);
        desk.setSelected(true);
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
        // Lets the queued paints finish before the window is captured.
        cfg_test::pump(300);
        std::wstring png = cfg_test::artifactsDir() + (theme == 1 ? L"\\controls-light.png" : L"\\controls-dark.png");
        ASSERT_TRUE(cfg_test::screenshot(h, png));
        wl::Image shot;
        ASSERT_TRUE(shot.load(png));
        // The controls are there: the pill, the button fill and the picture at their places.
        Gdiplus::Color c;
        // (400, 60) falls inside the first icon, which spans 360 to 456; (25, 25) falls inside the
        // OK button's fill, and (50, 205) inside the info item's band from 180 to 230.
        shot.get()->GetPixel(400, 60, &c);
        EXPECT_TRUE(cfg_test::colourNear(RGB(c.GetR(), c.GetG(), c.GetB()), RGB(40, 110, 200)));
        shot.get()->GetPixel(25, 25, &c);
        EXPECT_TRUE(cfg_test::colourNear(RGB(c.GetR(), c.GetG(), c.GetB()), hvn::buttonColors(theme).normal));
        shot.get()->GetPixel(50, 205, &c);
        EXPECT_TRUE(cfg_test::colourNear(RGB(c.GetR(), c.GetG(), c.GetB()), hvn::foreground(theme)));
    }
}

// The program carries its manifest: common controls 6 and per-monitor DPI.
TEST(HvnControls, TunewellCarriesItsManifest)
{
    std::wstring exe = kh_test::binDir() + L"\\Tunewell.exe";
    // Loaded only as data and resources, so none of the program's code runs.
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    // Resource type 24 with id 1 is where Windows keeps an executable's manifest.
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(res, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(m, res)));
    // Copied into a string before FreeLibrary, because the resource pointer belongs to the mapping
    // that call releases.
    std::string manifest(text, SizeofResource(m, res));
    FreeLibrary(m);
    // Each string is searched for in the raw manifest text, so a change of quoting or spacing
    // there fails the check.
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find("true/pm"), std::string::npos);
}
