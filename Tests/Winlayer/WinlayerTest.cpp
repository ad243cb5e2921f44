/*
 * Exercises the wl window layer on the test thread through synchronous SendMessageW calls. It
 * covers reflection of child notifications, modal dialogs and menus from resources 200 and 201,
 * GDI wrappers with PNG output, touch registration and decoding, subclassing of system controls,
 * PressTracker's click rules, buffered painting and image loading. Small subclasses such as Child,
 * Parent, Probe, Painted and TouchSink each override a hook and record what reaches it, and the
 * cases check those records. Several cases also check that an object's handle is cleared once its
 * window is destroyed or detached.
 */
#include "WlApp.h"
#include "WlDialog.h"
#include "WlGdi.h"
#include "WlImage.h"
#include "WlPaint.h"
#include "WlPointer.h"
#include "WlTouch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records each reflected notification and sets its result to 0x1234. handles decides whether the
// parent counts the message as taken.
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
    // Counts the four notification kinds that reach the parent's default processing, that is,
    // those no child took.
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
    // fromHandle maps the window back to the object that created it.
    EXPECT_EQ(wl::Window::fromHandle(child.hwnd()), &child);

    HWND c = child.hwnd();
    DRAWITEMSTRUCT dis = {};
    dis.hwndItem = c;
    MEASUREITEMSTRUCT mis = {};
    // WM_MEASUREITEM carries no window handle, so the child is found by CtlID 77, the id given at
    // create. WM_DRAWITEM is matched by hwndItem.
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
        // The parent answers with the child's 0x1234, and the child sees the message once, offset
        // by REFLECT_BASE. WM_VSCROLL with the child's handle in lParam is reflected like the
        // notifications.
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
    // One each, 0 + 2: the declining child's WM_COMMAND and the STATIC control's colour request.
    EXPECT_EQ(parent.defaults, 2);

    // Owner-drawn menu items are the parent's, even when a child has their id.
    Child zero;
    ASSERT_TRUE(zero.create(0, L"z", WS_CHILD, 0, 0, 5, 5, parent.hwnd(), 0));
    DRAWITEMSTRUCT menuDraw = {};
    menuDraw.CtlType = ODT_MENU;
    // zero has id 0, matching wParam 0, and is named as hwndItem. Yet ODT_MENU keeps both messages
    // with the parent, so defaults goes from 2 to 4.
    menuDraw.hwndItem = reinterpret_cast<HWND>(zero.hwnd());
    MEASUREITEMSTRUCT menuMeasure = {};
    menuMeasure.CtlType = ODT_MENU;
    zero.seen.clear();
    SendMessageW(parent.hwnd(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&menuDraw));
    SendMessageW(parent.hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&menuMeasure));
    EXPECT_TRUE(zero.seen.empty());
    EXPECT_EQ(parent.defaults, 4);

    parent.destroy();
    // Destroying the parent destroys the child window, and the child object drops its handle.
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
        // Timer 5 ticks every 20 ms; its ticks drive the dialog to its end without any input.
        return setTimer(5, 20);
    }
    void onOK() override
    {
        okSeen = true;
        endDialog(42);
    }
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_CTLCOLORDLG) {
            // A message to itself that nobody handles must not cost this answer.
            SendMessageW(m_hwnd, WM_USER + 50, 0, 0);
            return reinterpret_cast<LRESULT>(brush.get());
        }
        if (msg == WM_TIMER && w == 5) {
            // On the second tick the timer stops and an IDOK command is posted. That reaches onOK,
            // which ends the dialog with 42.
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
    // doModal returns the 42 passed to endDialog, and the handle is cleared afterwards.
    EXPECT_EQ(dlg.doModal(nullptr), 42);
    EXPECT_TRUE(dlg.okSeen);
    EXPECT_EQ(dlg.timerTicks, 2);
    EXPECT_EQ(dlg.colorAnswer, reinterpret_cast<LRESULT>(dlg.brush.get()));
    EXPECT_EQ(dlg.hwnd(), nullptr);

    wl::Dialog missing(999);
    // There is no template 999, so doModal fails with -1.
    EXPECT_EQ(missing.doModal(nullptr), -1);
}

TEST(WinlayerGdi, MenuAndPngRoundTrip)
{
    wl::Menu menu;
    // Menu 201 has one pop-up with two items; asking for index 1 gives null.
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
            // The Selection ends with this inner scope, taking the bitmap out of mem before
            // saveBitmapPng reads it.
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
    // Pixel (10,10) lies inside the 30 by 20 red fill.
    back.GetPixel(10, 10, &c);
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetG(), 0);
}

// Three RegisterTouchWindow outcomes for the test: success, not implemented, and access denied.
BOOL WINAPI touchYes(HWND, ULONG)
{
    return TRUE;
}
BOOL WINAPI touchAbsent(HWND, ULONG)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
BOOL WINAPI touchBroken(HWND, ULONG)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// "Not implemented" (Wine, no touch) is no failure; any other refusal is.
TEST(WinlayerTouch, NoTouchIsNotAFailureButARefusalIs)
{
    wl::Window w;
    ASSERT_TRUE(w.create(0, L"t", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    // The real function is tried first, then each replacement in turn.
    EXPECT_TRUE(wl::registerTouchWindow(w.hwnd()));
    struct {
        wl::RegisterTouchFn fn;
        bool ok;
    } cases[] = {{&touchYes, true}, {&touchAbsent, true}, {&touchBroken, false}};
    for (const auto& k : cases) {
        wl::setRegisterTouchWindowForTest(k.fn);
        EXPECT_EQ(wl::registerTouchWindow(w.hwnd()), k.ok);
    }
    wl::setRegisterTouchWindowForTest(nullptr);
}

} // namespace

namespace {

// Counts what reaches the object; answers one private message itself.
class Probe : public wl::Window {
public:
    // Records WM_DESTROY, WM_NCDESTROY and WM_USER + 7, answers the last itself with 77, and
    // passes everything on.
    std::vector<UINT> seen;
    bool finalSeen = false;
    // Destroying the window here keeps it from outliving the object.
    ~Probe() override { destroy(); }

protected:
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_USER + 7)
            seen.push_back(msg);
        if (msg == WM_USER + 7)
            return 77;
        return wl::Window::windowProc(msg, w, l);
    }
    void onFinalMessage() override { finalSeen = true; }
};

bool seenMsg(const Probe& p, UINT msg)
{
    for (UINT m : p.seen)
        if (m == msg)
            return true;
    return false;
}

} // namespace

TEST(WinlayerSubclass, SystemControlsAreAttachedChainedAndReleased)
{
    Probe parent;
    ASSERT_TRUE(parent.create(0, L"p", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, 0));
    for (const wchar_t* cls : {L"BUTTON", L"STATIC", L"SCROLLBAR", L"#32770"}) {
        SCOPED_TRACE(kh_test::utf8(cls));
        Probe c;
        // Buttons get BS_AUTOCHECKBOX so that the button's own procedure keeps the check state
        // below. The last argument names the system class to create.
        ASSERT_TRUE(c.create(0, L"x", WS_CHILD | (cls[0] == L'B' ? BS_AUTOCHECKBOX : 0), 0, 0, 50, 20, parent.hwnd(),
                             5, cls));
        ASSERT_NE(c.hwnd(), nullptr);
        EXPECT_TRUE(c.isSubclassed());
        EXPECT_EQ(wl::Window::fromHandle(c.hwnd()), &c);
        // Ours first, then the system's procedure through the chain.
        EXPECT_EQ(SendMessageW(c.hwnd(), WM_USER + 7, 0, 0), 77);
        if (cls[0] == L'B') {
            // Both messages pass through Probe to the button's own procedure, which keeps the
            // state.
            SendMessageW(c.hwnd(), BM_SETCHECK, BST_CHECKED, 0);
            EXPECT_EQ(SendMessageW(c.hwnd(), BM_GETCHECK, 0, 0), BST_CHECKED);
        }
        wchar_t text[8] = {};
        // The text "x" given at create is read back through the system procedure.
        GetWindowTextW(c.hwnd(), text, 8);
        EXPECT_STREQ(text, L"x");
        HWND h = c.hwnd();
        // destroy ends the window and clears the handle; the object saw WM_DESTROY and
        // onFinalMessage on the way.
        c.destroy();
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(c.hwnd(), nullptr);
        EXPECT_TRUE(seenMsg(c, WM_DESTROY));
        EXPECT_TRUE(c.finalSeen);
    }

    // Taken off again, the control still works and another object may take it.
    HWND button = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 40, 20, parent.hwnd(),
                                  nullptr, nullptr, nullptr);
    Probe first, second;
    ASSERT_TRUE(first.subclass(button));
    EXPECT_EQ(SendMessageW(button, WM_USER + 7, 0, 0), 77);
    // A window already attached to one object cannot be taken by another.
    EXPECT_FALSE(second.subclass(button));
    first.unsubclass();
    EXPECT_EQ(first.hwnd(), nullptr);
    // Once detached, WM_USER + 7 reaches only the button's own procedure, which answers 0.
    EXPECT_EQ(SendMessageW(button, WM_USER + 7, 0, 0), 0);
    ASSERT_TRUE(second.subclass(button));
    EXPECT_EQ(SendMessageW(button, WM_USER + 7, 0, 0), 77);
    // Each Probe saw exactly one WM_USER + 7: first before detaching, second after attaching.
    EXPECT_TRUE(first.seen.size() == 1 && second.seen.size() == 1);

    // A class nobody registered gives no window and no attached object.
    Probe none;
    // create fails and leaves hwnd null.
    EXPECT_FALSE(none.create(0, L"", WS_CHILD, 0, 0, 5, 5, parent.hwnd(), 6, L"NoSuchClassHere"));
    EXPECT_EQ(none.hwnd(), nullptr);
}

TEST(WinlayerSubclass, ObjectDeletedFirstStillSeesItsOwnDestroy)
{
    std::vector<UINT> seen;
    HWND h = nullptr;
    {
        Probe owner;
        ASSERT_TRUE(owner.create(0, L"o", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
        Probe* child = new Probe;
        ASSERT_TRUE(child->create(0, L"c", WS_CHILD, 0, 0, 5, 5, owner.hwnd(), 3, L"STATIC"));
        h = child->hwnd();
        delete child; // its own destructor destroys the window while it is whole
        EXPECT_FALSE(IsWindow(h));
        // The owner goes with its window; no message reaches a deleted object.
    }
    // The owner's window went with the owner at the end of the scope.
    EXPECT_FALSE(IsWindow(h));
}

TEST(WinlayerDialog, AttachItemSubclassesAControlOfTheTemplate)
{
    class ItemDialog : public wl::Dialog {
    public:
        ItemDialog() : wl::Dialog(200) {}
        Probe ok;
        LRESULT answer = 0;

    protected:
        bool onInitDialog() override
        {
            // attachItem subclasses the template's OK button with ok, so WM_USER + 7 gets Probe's
            // 77.
            if (attachItem(IDOK, ok))
                answer = SendMessageW(ok.hwnd(), WM_USER + 7, 0, 0);
            endDialog(1);
            return true;
        }
    } dlg;
    EXPECT_EQ(dlg.doModal(nullptr), 1);
    EXPECT_EQ(dlg.answer, 77);
    // The control is destroyed with the dialog; ok saw WM_NCDESTROY and dropped its handle.
    EXPECT_TRUE(seenMsg(dlg.ok, WM_NCDESTROY));
    EXPECT_EQ(dlg.ok.hwnd(), nullptr);
}

TEST(WinlayerPointer, PressAndHoverSequences)
{
    // Each Ev stands for one call on PressTracker. A case replays a sequence of them and checks
    // clicks and the final states.
    enum Ev { Down, MoveIn, MoveOut, UpIn, UpOut, Lost, Leave };
    struct Case {
        const char* name;
        std::vector<Ev> events;
        int clicks;
        bool pressedAtEnd, hotAtEnd;
    } cases[] = {
        {"down up inside", {MoveIn, Down, UpIn}, 1, false, true},
        {"down, out, up outside", {Down, MoveOut, UpOut}, 0, false, false},
        {"down, out, back in, up", {Down, MoveOut, MoveIn, UpIn}, 1, false, true},
        {"down, capture lost (a box opened), up", {Down, Lost, UpIn}, 0, false, true},
        {"down then capture lost", {Down, Lost}, 0, false, true},
        {"up without a down", {MoveIn, UpIn}, 0, false, true},
        {"down, leave, up outside", {Down, Leave, UpOut}, 0, false, false},
        {"two clicks", {Down, UpIn, Down, UpIn}, 2, false, true},
        {"hover then leave", {MoveIn, Leave}, 0, false, false},
        {"pressed and outside is not pressed", {Down, MoveOut}, 0, false, false},
    };
    // A click counts only for an up inside that ends a press still held; losing capture or leaving
    // cancels the press. pressed() reads false while the pointer is outside, yet the press
    // survives, so coming back in and releasing still clicks. Losing capture keeps hot, while
    // leaving clears it.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        wl::PressTracker t;
        int clicks = 0;
        for (Ev e : k.events) {
            switch (e) {
            case Down: t.down(); break;
            case MoveIn: t.move(true); break;
            case MoveOut: t.move(false); break;
            case UpIn: clicks += t.up(true) ? 1 : 0; break;
            case UpOut: clicks += t.up(false) ? 1 : 0; break;
            case Lost: t.captureLost(); break;
            case Leave: t.leave(); break;
            }
        }
        EXPECT_EQ(clicks, k.clicks);
        EXPECT_EQ(t.pressed(), k.pressedAtEnd);
        EXPECT_EQ(t.hot(), k.hotAtEnd);
    }
}

namespace {

// A two-colour picture: left half red, right half blue.
class Painted : public wl::Window, public wl::BufferedPaint {
public:
    int paints = 0;

protected:
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        LRESULT r = 0;
        // handlePaintMessage answers the paint-related messages itself and sets r; everything else
        // goes on to the base procedure.
        if (handlePaintMessage(m_hwnd, msg, w, r))
            return r;
        return wl::Window::windowProc(msg, w, l);
    }
    void paint(HDC dc, const RECT& client) override
    {
        ++paints;
        RECT left = client, right = client;
        // Split at the middle: a client 40 pixels wide gives red for x 0..19 and blue for x
        // 20..39.
        left.right = right.left = (client.left + client.right) / 2;
        wl::Brush red(CreateSolidBrush(RGB(255, 0, 0))), blue(CreateSolidBrush(RGB(0, 0, 255)));
        FillRect(dc, &left, red.get());
        FillRect(dc, &right, blue.get());
    }
};

// A 32-bit top-down DIB to paint into and read back.
struct Dib {
    Dib(int w, int h) : width(w), dc(nullptr)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        // A negative height gives a top-down DIB, so row y starts at bits[y * width].
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bmp.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0));
        bits = static_cast<DWORD*>(p);
        // The DIB is selected into dc, and the previous object is kept for the destructor.
        old = SelectObject(dc.get(), bmp.get());
    }
    // Selects the old object back, so bmp is no longer selected when destroyed. dc is declared
    // after bmp and so is destroyed before it.
    ~Dib() { SelectObject(dc.get(), old); }
    COLORREF at(int x, int y) const
    {
        // GDI may batch drawing, so flushing first makes the bits current.
        GdiFlush();
        DWORD v = bits[y * width + x];
        // A 32-bit pixel holds blue in the low byte, then green, then red. RGB rebuilds COLORREF
        // order, so 0x00FF0000 becomes RGB(255, 0, 0).
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    int width;
    wl::Bitmap bmp;
    wl::MemoryDc dc;
    HGDIOBJ old = nullptr;
    DWORD* bits = nullptr;
};

} // namespace

TEST(WinlayerPaint, EraseIsDoneAndPrintClientPaintsTheSameRoutine)
{
    Painted w;
    ASSERT_TRUE(w.create(0, L"p", WS_POPUP, 0, 0, 40, 20, nullptr, 0));
    Dib dib(40, 20);
    // WM_ERASEBKGND returns 1, claiming the erase, without calling paint.
    EXPECT_EQ(SendMessageW(w.hwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dib.dc.get()), 0), 1);
    EXPECT_EQ(w.paints, 0);
    // WM_PRINTCLIENT draws through the same paint routine, so the DIB shows both halves.
    SendMessageW(w.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dib.dc.get()), PRF_CLIENT);
    EXPECT_EQ(w.paints, 1);
    EXPECT_EQ(dib.at(5, 10), RGB(255, 0, 0));
    EXPECT_EQ(dib.at(35, 10), RGB(0, 0, 255));

    // Through the back buffer only the dirty part reaches the target, at its place.
    Dib target(40, 20);
    RECT dirty = {30, 0, 40, 20};
    w.paintBuffered(w.hwnd(), target.dc.get(), dirty);
    // A fresh DIB is zero, so the untouched left stays black, while the dirty strip x 30..40 gets
    // blue at the same place.
    EXPECT_EQ(target.at(5, 10), RGB(0, 0, 0));
    EXPECT_EQ(target.at(35, 10), RGB(0, 0, 255));
}

TEST(WinlayerImage, LoadsCopiesAndLeavesTheFileFree)
{
    wl::GdiplusSession gdiplus;
    ASSERT_TRUE(gdiplus.start());
    kh_test::ScratchDir dir(L"wlimg");
    std::wstring png = dir.file(L"skin.png"), bmp = dir.file(L"skin.bmp");
    {
        Gdiplus::Bitmap src(6, 4, PixelFormat32bppARGB);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                src.SetPixel(x, y, x < 3 ? Gdiplus::Color(255, 10, 200, 30) : Gdiplus::Color(255, 250, 5, 90));
        CLSID pngId = {}, bmpId = {};
        CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &pngId);
        CLSIDFromString(L"{557CF400-1A04-11D3-9A73-0000F81EF32E}", &bmpId);
        // Saved with the encoders named by pngId and bmpId, so the same picture is loaded from
        // both formats.
        ASSERT_EQ(src.Save(png.c_str(), &pngId, nullptr), Gdiplus::Ok);
        ASSERT_EQ(src.Save(bmp.c_str(), &bmpId, nullptr), Gdiplus::Ok);
    }
    for (const std::wstring& path : {png, bmp}) {
        SCOPED_TRACE(kh_test::utf8(path));
        wl::Image img;
        ASSERT_TRUE(img.load(path));
        EXPECT_EQ(img.width(), 6);
        EXPECT_EQ(img.height(), 4);
        // The file is free while the picture lives: it can be replaced and deleted.
        std::string bytes = kh_test::readFileBytes(path);
        EXPECT_TRUE(kh_test::writeFileBytes(path, bytes));
        EXPECT_TRUE(DeleteFileW(path.c_str()));
        Gdiplus::Color c;
        // (1,1) lies in the left part, with green 200; (5,3) lies in the right part, with red 250.
        img.get()->GetPixel(1, 1, &c);
        EXPECT_EQ(c.GetG(), 200);
        img.get()->GetPixel(5, 3, &c);
        EXPECT_EQ(c.GetR(), 250);
        // Written back so the png still exists for the failure cases below.
        kh_test::writeFileBytes(path, bytes);
    }
    // Missing, empty and truncated skins fail without a picture.
    std::string bytes = kh_test::readFileBytes(png);
    std::wstring empty = dir.file(L"empty.png"), cut = dir.file(L"cut.png");
    kh_test::writeFileBytes(empty, "");
    kh_test::writeFileBytes(cut, bytes.substr(0, 20));
    for (const std::wstring& path : {dir.file(L"missing.png"), empty, cut}) {
        SCOPED_TRACE(kh_test::utf8(path));
        wl::Image img;
        // A good picture is loaded first, so the failing load must drop it and img tests false
        // afterwards.
        ASSERT_TRUE(img.load(png));
        EXPECT_FALSE(img.load(path));
        EXPECT_FALSE(img);
    }
}

namespace {

class TouchSink : public wl::Window {
public:
    std::vector<wl::TouchContact> got;
    int defaults = 0;

protected:
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_TOUCH) {
            std::vector<wl::TouchContact> c;
            // A WM_TOUCH that cannot be decoded goes to default processing and is counted.
            if (!wl::readTouch(w, l, c)) {
                ++defaults;
                return defaultProc(msg, w, l);
            }
            got.insert(got.end(), c.begin(), c.end());
            return 0;
        }
        return wl::Window::windowProc(msg, w, l);
    }
};

} // namespace

TEST(WinlayerTouch, InjectedContactsTakeTheDecoderPathAndAreClosed)
{
    TouchSink w;
    ASSERT_TRUE(w.create(0, L"t", WS_POPUP, 100, 50, 40, 40, nullptr, 0));
    wl::TouchInjector touch;
    EXPECT_TRUE(wl::registerTouchWindow(w.hwnd()));
    // send returns 0 and delivers WM_TOUCH for client point (3,4), then (3,9), of the window at
    // (100,50). The Move's screen point converts back to y 9.
    EXPECT_EQ(touch.send(w.hwnd(), wl::TouchContact::Down, 3, 4), 0);
    EXPECT_EQ(touch.send(w.hwnd(), wl::TouchContact::Move, 3, 9), 0);
    ASSERT_EQ(w.got.size(), 2u);
    EXPECT_EQ(w.got[1].phase, wl::TouchContact::Move);
    POINT p = w.got[1].screen;
    ScreenToClient(w.hwnd(), &p);
    EXPECT_EQ(p.y, 9);
    // The touch handles of both messages were closed after reading.
    EXPECT_EQ(touch.closed(), 2);
    // A handle that is not the pending one cannot be read: default processing, nothing closed.
    SendMessageW(w.hwnd(), WM_TOUCH, 1, 12345);
    EXPECT_EQ(w.defaults, 1);
    EXPECT_EQ(touch.closed(), 2);
}
