#include "GlintpaneState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(GlintpaneCommandLine, Table)
{
    struct Case {
        const wchar_t* line;
        bool shown;
        int mode;
        bool on;
    } cases[] = {
        {L"/controlmode touch /state on", true, 1, true},
        {L"/controlmode TouchAndPen /STATE Off", true, 2, false},
        {L"\"/controlmode\" \"touch\" \"/state\" \"off\"", true, 1, false},
        {L"/state on", false, 0, true},
        {L"/controlmode touch", false, 1, false},
        {L"/controlmode pen /state on", false, 0, true},
        {L"/controlmode touch /state maybe", false, 1, false},
        // A later valid switch wins; an invalid value keeps the earlier one.
        {L"/controlmode touch /controlmode touchandpen /state on /state off", true, 2, false},
        {L"/controlmode touchandpen /controlmode pen /state on", true, 2, true},
        // The value of /state is examined as a switch itself.
        {L"/state /controlmode touch", false, 1, false},
        {L"/controlmode touch /state on /state", true, 1, true},
        {L"/controlmode touch /state", false, 1, false},
        {L"\"C:\\Program Files\\Glintpane.exe\" /controlmode touch /state on", true, 1, true},
        {L"", false, 0, false},
    };
    for (const Case& c : cases) {
        g_controlMode = 7;
        g_stateOn = false;
        EXPECT_EQ(parseCommandLine(c.line), c.shown) << c.line;
        EXPECT_EQ(g_controlMode, c.mode) << c.line;
        EXPECT_EQ(g_stateOn, c.on) << c.line;
    }
}

// ---- the real program under Wine, started as the service starts it ----

namespace {

std::wstring program()
{
    return kh_test::binDir() + L"\\Glintpane.exe";
}

class Box {
public:
    explicit Box(const std::wstring& args)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring cmd = args;
        if (CreateProcessW(program().c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
        kh_test::waitFor(
            [&] {
                m_hwnd = FindWindowW(nullptr, GLINTPANE_WINDOW_TITLE);
                return m_hwnd != nullptr && IsWindowVisible(m_hwnd);
            },
            15000);
    }
    ~Box()
    {
        if (m_pi.hProcess != nullptr) {
            if (WaitForSingleObject(m_pi.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(m_pi.hProcess, 1);
            CloseHandle(m_pi.hProcess);
        }
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    HWND hwnd() const { return m_hwnd; }
    HANDLE process() const { return m_pi.hProcess; }
    std::wstring text() const
    {
        wchar_t buf[128] = {};
        GetDlgItemTextW(m_hwnd, 1001, buf, 128);
        return buf;
    }
    bool waitText(const std::wstring& expect) const
    {
        return kh_test::waitFor([&] { return text() == expect; }, 10000);
    }

private:
    PROCESS_INFORMATION m_pi = {};
    HWND m_hwnd = nullptr;
};

BOOL CALLBACK countTitled(HWND hwnd, LPARAM param)
{
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    if (lstrcmpW(title, GLINTPANE_WINDOW_TITLE) == 0)
        ++*reinterpret_cast<int*>(param);
    return TRUE;
}

int boxesShown()
{
    int n = 0;
    EnumWindows(countTitled, reinterpret_cast<LPARAM>(&n));
    return n;
}

struct Shot {
    int red = 0;  // the strike of the "off" picture
    int skin = 0; // the hand, in both pictures
};

// Copies the box from the screen, saves it beside the tests as a BMP and
// counts the telling colours.
Shot screenshot(HWND box, const std::wstring& file)
{
    Shot shot;
    RECT r = {};
    GetWindowRect(box, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp == nullptr || bits == nullptr) {
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        return shot;
    }
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    BYTE* p = static_cast<BYTE*>(bits);
    for (int i = 0; i < w * h; ++i) {
        p[4 * i + 3] = 255; // the screen has no alpha; viewers would show it transparent
        int b = p[4 * i], g = p[4 * i + 1], rd = p[4 * i + 2];
        if (rd > 180 && g < 80 && b < 80)
            ++shot.red;
        if (rd > 230 && g > 170 && g < 230 && b > 120 && b < 200)
            ++shot.skin;
    }
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + 4 * w * h;
    std::string data(reinterpret_cast<const char*>(&fh), sizeof fh);
    data.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    data.append(static_cast<const char*>(bits), 4 * w * h);
    kh_test::writeFileBytes(file, data);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return shot;
}

} // namespace

TEST(GlintpaneProgram, BoxAtTopRightTakesOverSecondStartAndRestartsItsTime)
{
    Box a(L"/controlmode touch /state on");
    ASSERT_NE(a.hwnd(), nullptr);
    EXPECT_TRUE(a.waitText(L"Touch: ON"));

    LONG style = GetWindowLongW(a.hwnd(), GWL_STYLE), ex = GetWindowLongW(a.hwnd(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);
    RECT work = {}, win = {}, client = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(a.hwnd(), &win);
    GetClientRect(a.hwnd(), &client);
    EXPECT_EQ(win.left, (work.right - work.left) - client.right - 50);
    EXPECT_EQ(win.top, 20);

    Sleep(300);
    Shot on = screenshot(a.hwnd(), kh_test::binDir() + L"\\glintpane_on.bmp");
    EXPECT_GT(on.skin, 20);
    EXPECT_EQ(on.red, 0);

    Sleep(1200);
    PostMessageW(a.hwnd(), WM_UPDATE_TOUCH_STATE, 1, 1); // stays up however slow the next start is
    EXPECT_EQ(kh_test::runProgram(program(), L"/controlmode TouchAndPen /STATE Off", 15000), 0);
    EXPECT_TRUE(a.waitText(L"Touch and Pen: OFF"));
    EXPECT_EQ(boxesShown(), 1);
    Sleep(300);
    Shot off = screenshot(a.hwnd(), kh_test::binDir() + L"\\glintpane_off.bmp");
    EXPECT_GT(off.red, 20);

    // A hand-over with an unknown mode keeps the picture but restarts the time.
    Sleep(1200);
    PostMessageW(a.hwnd(), WM_UPDATE_TOUCH_STATE, 5, 1);
    Sleep(2200);
    EXPECT_TRUE(IsWindow(a.hwnd())) << "closed 3 s after the earlier hand-over";
    EXPECT_EQ(a.text(), L"Touch and Pen: OFF");

    EXPECT_EQ(WaitForSingleObject(a.process(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(FindWindowW(nullptr, GLINTPANE_WINDOW_TITLE), nullptr);
}

TEST(GlintpaneProgram, InvalidSecondStartsHandNothingOver)
{
    Box a(L"/controlmode touchandpen /state on");
    ASSERT_NE(a.hwnd(), nullptr);
    EXPECT_TRUE(a.waitText(L"Touch and Pen: ON"));
    for (const wchar_t* line : {L"/state off", L"/controlmode touch /state maybe", L""}) {
        // The same state again keeps the box up across slow starts.
        PostMessageW(a.hwnd(), WM_UPDATE_TOUCH_STATE, 2, 1);
        EXPECT_EQ(kh_test::runProgram(program(), line, 15000), 0) << line;
        Sleep(200);
        EXPECT_EQ(a.text(), L"Touch and Pen: ON") << line;
        EXPECT_EQ(boxesShown(), 1) << line;
    }
    // Esc ends the box well before its three seconds. (It is hidden at once;
    // Wine without a window manager destroys it only 2 s later.)
    HWND box = a.hwnd();
    PostMessageW(box, WM_UPDATE_TOUCH_STATE, 2, 1);
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindowVisible(box); }, 2000));
    EXPECT_EQ(WaitForSingleObject(a.process(), 10000), WAIT_OBJECT_0);
}
