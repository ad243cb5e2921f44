#include "WlApp.h"
#include "WlDialog.h"
#include "WlGdi.h"
#include "WlTouch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Child : public wl::Window {
public:
    bool handles = true;
    std::vector<UINT> seen;

protected:
    bool onReflected(UINT msg, WPARAM, LPARAM, LRESULT& result) override
    {
        seen.push_back(msg);
        result = 0x1234;
        return handles;
    }
};

class Parent : public wl::Window {
public:
    int defaults = 0;

protected:
    LRESULT defaultProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_COMMAND || msg == WM_CTLCOLORSTATIC || msg == WM_DRAWITEM || msg == WM_MEASUREITEM)
            ++defaults;
        return wl::Window::defaultProc(msg, w, l);
    }
};

TEST(WinlayerWindow, ReflectsChildNotificationsToOurChildOnly)
{
    Parent parent;
    ASSERT_TRUE(parent.create(0, L"p", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, 0));
    Child child;
    ASSERT_TRUE(child.create(0, L"c", WS_CHILD, 0, 0, 20, 20, parent.hwnd(), 77));
    EXPECT_EQ(wl::Window::fromHandle(child.hwnd()), &child);

    HWND c = child.hwnd();
    DRAWITEMSTRUCT dis = {};
    dis.hwndItem = c;
    MEASUREITEMSTRUCT mis = {};
    mis.CtlID = 77;
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
    } cases[] = {
        {WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), reinterpret_cast<LPARAM>(c)},
        {WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(c)},
        {WM_DRAWITEM, 77, reinterpret_cast<LPARAM>(&dis)},
        {WM_MEASUREITEM, 77, reinterpret_cast<LPARAM>(&mis)},
        {WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(c)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.msg);
        child.seen.clear();
        EXPECT_EQ(SendMessageW(parent.hwnd(), k.msg, k.w, k.l), 0x1234);
        ASSERT_EQ(child.seen.size(), 1u);
        EXPECT_EQ(child.seen[0], wl::REFLECT_BASE + k.msg);
    }
    EXPECT_EQ(parent.defaults, 0);

    // A child that declines, and a child that is not ours, leave it to the parent.
    child.handles = false;
    SendMessageW(parent.hwnd(), WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    HWND foreign = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, parent.hwnd(), nullptr, nullptr, nullptr);
    SendMessageW(parent.hwnd(), WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(foreign));
    EXPECT_EQ(parent.defaults, 2);

    parent.destroy();
    EXPECT_EQ(child.hwnd(), nullptr);
}

class TimedDialog : public wl::Dialog {
public:
    TimedDialog() : wl::Dialog(200) {}
    wl::Brush brush{CreateSolidBrush(RGB(1, 2, 3))};
    LRESULT colorAnswer = 0;
    int timerTicks = 0;
    bool okSeen = false;

protected:
    bool onInitDialog() override
    {
        colorAnswer = SendMessageW(m_hwnd, WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(m_hwnd));
        return setTimer(5, 20);
    }
    void onOK() override
    {
        okSeen = true;
        endDialog(42);
    }
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_CTLCOLORDLG)
            return reinterpret_cast<LRESULT>(brush.get());
        if (msg == WM_TIMER && w == 5) {
            if (++timerTicks == 2) {
                killTimer(5);
                PostMessageW(m_hwnd, WM_COMMAND, IDOK, 0);
            }
            return 0;
        }
        return wl::Dialog::windowProc(msg, w, l);
    }
};

TEST(WinlayerDialog, RunsModallyFromOurTemplateWithTimersAndDirectAnswers)
{
    TimedDialog dlg;
    EXPECT_EQ(dlg.doModal(nullptr), 42);
    EXPECT_TRUE(dlg.okSeen);
    EXPECT_EQ(dlg.timerTicks, 2);
    EXPECT_EQ(dlg.colorAnswer, reinterpret_cast<LRESULT>(dlg.brush.get()));
    EXPECT_EQ(dlg.hwnd(), nullptr);

    wl::Dialog missing(999);
    EXPECT_EQ(missing.doModal(nullptr), -1);
}

TEST(WinlayerGdi, MenuAndPngRoundTrip)
{
    wl::Menu menu;
    ASSERT_TRUE(menu.load(201));
    EXPECT_EQ(GetMenuItemCount(menu.subMenu(0)), 2);
    EXPECT_EQ(menu.subMenu(1), nullptr);

    wl::GdiplusSession gdiplus;
    ASSERT_TRUE(gdiplus.start());
    kh_test::ScratchDir dir(L"wl");
    std::wstring png = dir.file(L"a.png");
    {
        wl::WindowDc screen(nullptr);
        wl::MemoryDc mem(screen.get());
        wl::Bitmap bmp(CreateCompatibleBitmap(screen.get(), 30, 20));
        {
            wl::Selection sel(mem.get(), bmp.get());
            wl::Brush red(CreateSolidBrush(RGB(255, 0, 0)));
            RECT r = {0, 0, 30, 20};
            FillRect(mem.get(), &r, red.get());
        }
        ASSERT_TRUE(wl::saveBitmapPng(bmp.get(), png.c_str()));
    }
    Gdiplus::Bitmap back(png.c_str());
    ASSERT_EQ(back.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(back.GetWidth(), 30u);
    EXPECT_EQ(back.GetHeight(), 20u);
    Gdiplus::Color c;
    back.GetPixel(10, 10, &c);
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetG(), 0);
}

BOOL WINAPI touchYes(HWND, ULONG)
{
    return TRUE;
}

TEST(WinlayerTouch, SystemAnswerAndReplacement)
{
    wl::Window w;
    ASSERT_TRUE(w.create(0, L"t", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    bool system = wl::registerTouchWindow(w.hwnd());
    if (!system) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    }
    wl::setRegisterTouchWindowForTest(&touchYes);
    EXPECT_TRUE(wl::registerTouchWindow(w.hwnd()));
    wl::setRegisterTouchWindowForTest(nullptr);
    EXPECT_EQ(wl::registerTouchWindow(w.hwnd()), system);
}

} // namespace
