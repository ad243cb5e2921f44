/*
 * Checks Glintpane's command-line parser against a table, then runs the real Glintpane.exe as a
 * child process and watches its box from outside. Box starts the program and waits for its visible
 * window, found by title. KeepUp, on a thread of its own, keeps posting WM_UPDATE_TOUCH_STATE to
 * that window, so the box does not time out while the checks run. screenshot and boxesShown read
 * the screen and the list of top-level windows. A KeepUp needs the Box's window handle, so it is
 * made after the Box and ends first. Box's destructor waits for the program to end by itself.
 */
#include "GlintpaneState.h"
#include "TestSupport.h"
#include "WlGdi.h"

#include <gtest/gtest.h>

TEST(GlintpaneCommandLine, Table)
{
    // shown is what parseCommandLine returns; the table has it true only where both a valid mode
    // and a valid state were given. mode is 1 for touch and 2 for touch and pen.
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
        // 7 is a mode no case expects, so the expected 0 in cases without a valid mode shows that
        // parseCommandLine clears the mode itself. It does not just leave it untouched.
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
    // The program lies beside the test binaries.
    return kh_test::binDir() + L"\\Glintpane.exe";
}

class Box {
public:
    // CreateProcessW may write into the command line, so it gets a copy. The line holds only the
    // switches, without the program path; the table shows that the parser takes both forms.
    explicit Box(const std::wstring& args)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring cmd = args;
        // Only the process handle is kept; the thread handle is closed at once.
        if (CreateProcessW(program().c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
        // Waits up to 15 s. The last FindWindowW result stays in m_hwnd even if the window never
        // became visible, and tests check that handle before going on.
        kh_test::waitFor(
            [&] {
                m_hwnd = FindWindowW(nullptr, GLINTPANE_WINDOW_TITLE);
                return m_hwnd != nullptr && IsWindowVisible(m_hwnd);
            },
            15000);
    }
    ~Box()
    {
        // If CreateProcessW failed, m_pi stays zeroed and nothing is waited for. Otherwise the
        // program gets 10 s to end on its own before it is killed with exit code 1.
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
        // Reads control 1001 of the box, at most 127 characters.
        GetDlgItemTextW(m_hwnd, 1001, buf, 128);
        return buf;
    }
    bool waitText(const std::wstring& expect) const
    {
        // Polls the control text for up to 10 s, because the box updates its text some time after
        // a hand-over.
        return kh_test::waitFor([&] { return text() == expect; }, 10000);
    }

private:
    PROCESS_INFORMATION m_pi = {};
    HWND m_hwnd = nullptr;
};

// Restarts the box's three seconds every 300 ms with a hand-over of mode 0,
// which changes nothing shown: slow process starts under load then cannot
// outlast the box.
class KeepUp {
public:
    explicit KeepUp(HWND box) : m_box(box), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    // The thread is told to stop and is joined before the event is closed, because run still waits
    // on m_stop until it returns.
    ~KeepUp()
    {
        SetEvent(m_stop);
        if (m_thread != nullptr) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        CloseHandle(m_stop);
    }
    KeepUp(const KeepUp&) = delete;
    KeepUp& operator=(const KeepUp&) = delete;

private:
    static DWORD WINAPI run(void* param)
    {
        KeepUp* self = static_cast<KeepUp*>(param);
        // Posts once before the first wait and then once every 300 ms. The loop leaves on a set
        // event and also if the wait fails.
        do
            PostMessageW(self->m_box, WM_UPDATE_TOUCH_STATE, 0, 0);
        while (WaitForSingleObject(self->m_stop, 300) == WAIT_TIMEOUT);
        return 0;
    }
    HWND m_box;
    HANDLE m_stop;
    HANDLE m_thread = nullptr;
};

// A callback for EnumWindows that compares each top-level window's title exactly and
// case-sensitively, looking only at the first 63 characters. Hidden windows are counted too. It
// always returns TRUE, so the whole list is walked.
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

// Counts the telling colours of the box on the screen and keeps a PNG of it
// beside the tests.
Shot screenshot(HWND box, const std::wstring& file)
{
    Shot shot;
    RECT r = {};
    GetWindowRect(box, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    void* bits = nullptr;
    wl::WindowDc screen(nullptr);
    wl::Bitmap bmp = wl::dibSection(screen.get(), w, h, &bits);
    HDC mem = CreateCompatibleDC(screen.get());
    // If any GDI object cannot be made, the counts stay zero. The waitFor loops treat that as a
    // picture not yet painted and try again.
    if (!bmp || bits == nullptr || mem == nullptr) {
        if (mem != nullptr)
            DeleteDC(mem);
        return shot;
    }
    HGDIOBJ old = SelectObject(mem, bmp.get());
    BitBlt(mem, 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    // Makes sure the BitBlt has reached the DIB section's memory before bits is read.
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
    const BYTE* p = static_cast<const BYTE*>(bits);
    // Reads 4 bytes per pixel in blue, green, red order. Red counts strong red with little green
    // and blue. Skin needs red above 230, green 171–229 and blue 121–199, so (240, 200, 160)
    // counts as skin.
    for (int i = 0; i < w * h; ++i) {
        int b = p[4 * i], g = p[4 * i + 1], rd = p[4 * i + 2];
        if (rd > 180 && g < 80 && b < 80)
            ++shot.red;
        if (rd > 230 && g > 170 && g < 230 && b > 120 && b < 200)
            ++shot.skin;
    }
    // The PNG is written only while a GDI+ session is started. saveScreenPng captures the
    // rectangle r from the screen a second time.
    wl::GdiplusSession gdiplus;
    if (gdiplus.start())
        wl::saveScreenPng(r, file.c_str());
    return shot;
}

} // namespace

TEST(GlintpaneProgram, BoxAtTopRightTakesOverSecondStartAndRestartsItsTime)
{
    Box a(L"/controlmode touch /state on");
    ASSERT_NE(a.hwnd(), nullptr);
    {
        // The keep-alive lives only in this inner block. After the block ends, nothing restarts
        // the box's time, and the checks below measure its timeout.
        KeepUp keep(a.hwnd());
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
        // Expects the box at the top right of the work area, 50 pixels in from its right edge.
        // With a work area 1024 wide and a client area 200 wide, left is 1024 − 200 − 50 = 774.
        EXPECT_EQ(win.left, (work.right - work.left) - client.right - 50);
        EXPECT_EQ(win.top, 20);

        // Painted some time after its text changed: wait for the picture itself.
        Shot on;
        kh_test::waitFor([&] {
            on = screenshot(a.hwnd(), kh_test::binDir() + L"\\glintpane_on.png");
            return on.skin > 20 && on.red == 0;
        }, 10000);
        EXPECT_GT(on.skin, 20);
        EXPECT_EQ(on.red, 0);

        // The second start must exit with 0 and hand its mode and state to the running box. The
        // text changes, and boxesShown still finds one window.
        EXPECT_EQ(kh_test::runProgram(program(), L"/controlmode TouchAndPen /STATE Off", 30000), 0);
        EXPECT_TRUE(a.waitText(L"Touch and Pen: OFF"));
        EXPECT_EQ(boxesShown(), 1);
        Shot off;
        kh_test::waitFor([&] {
            off = screenshot(a.hwnd(), kh_test::binDir() + L"\\glintpane_off.png");
            return off.red > 20;
        }, 10000);
        EXPECT_GT(off.red, 20);
    }

    // A hand-over with an unknown mode keeps the picture but restarts the
    // time. (Load only makes the box stay longer, never shorter.)
    Sleep(1200);
    PostMessageW(a.hwnd(), WM_UPDATE_TOUCH_STATE, 5, 1);
    Sleep(2200);
    EXPECT_TRUE(IsWindow(a.hwnd())) << "closed 3 s after the earlier hand-over";
    EXPECT_EQ(a.text(), L"Touch and Pen: OFF");

    // With no more hand-overs the box closes by itself, the process ends, and no window with the
    // title is left.
    EXPECT_EQ(WaitForSingleObject(a.process(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(FindWindowW(nullptr, GLINTPANE_WINDOW_TITLE), nullptr);
}

TEST(GlintpaneProgram, InvalidSecondStartsHandNothingOver)
{
    Box a(L"/controlmode touchandpen /state on");
    ASSERT_NE(a.hwnd(), nullptr);
    KeepUp keep(a.hwnd());
    EXPECT_TRUE(a.waitText(L"Touch and Pen: ON"));
    // Each invalid second start must still exit with 0. Then, 200 ms later, the box shows its old
    // text and no second box has appeared.
    for (const wchar_t* line : {L"/state off", L"/controlmode touch /state maybe", L""}) {
        EXPECT_EQ(kh_test::runProgram(program(), line, 30000), 0) << line;
        Sleep(200);
        EXPECT_EQ(a.text(), L"Touch and Pen: ON") << line;
        EXPECT_EQ(boxesShown(), 1) << line;
    }
    // Esc ends the box although its time keeps being restarted. (It is hidden
    // at once; Wine without a window manager destroys it only 2 s later.)
    HWND box = a.hwnd();
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindowVisible(box); }, 15000));
    EXPECT_EQ(WaitForSingleObject(a.process(), 30000), WAIT_OBJECT_0);
}
