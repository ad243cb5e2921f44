// Tunewell.exe as the user meets it, beside a stand-in of the service.
#include "WlGdi.h"
#include "WlImage.h"

#include "ConfigTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const UINT WM_SHOW_QM_UI = WM_USER + 1;
const UINT WM_QM_EXIT = WM_USER + 2;
const UINT WM_HIDE_QM_UI = WM_USER + 3;

struct Found {
    DWORD pid;
    const wchar_t* title;
    HWND hwnd;
};

BOOL CALLBACK findProc(HWND h, LPARAM l)
{
    auto* f = reinterpret_cast<Found*>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    wchar_t cls[64] = {}, title[128] = {};
    GetClassNameW(h, cls, 64);
    GetWindowTextW(h, title, 128);
    if (pid == f->pid && lstrcmpW(cls, L"#32770") == 0 && lstrcmpW(title, f->title) == 0) {
        f->hwnd = h;
        return FALSE;
    }
    return TRUE;
}

// A dialog of the given process with the given title, or null.
HWND dialogOf(DWORD pid, const wchar_t* title)
{
    Found f = {pid, title, nullptr};
    EnumWindows(&findProc, reinterpret_cast<LPARAM>(&f));
    return f.hwnd;
}

class Process {
public:
    explicit Process(const std::wstring& exe)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + exe + L"\"";
        started = CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~Process()
    {
        if (started) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 255);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Exit code once ended within MS, else -1.
    long waitExit(DWORD ms)
    {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD c = 0;
        GetExitCodeProcess(pi.hProcess, &c);
        return static_cast<long>(c);
    }
    HWND mainDialog(DWORD ms)
    {
        HWND h = nullptr;
        kh_test::waitFor([&] { return (h = dialogOf(pi.dwProcessId, L"Quillmark")) != nullptr; }, ms);
        return h;
    }
    bool started = false;
    PROCESS_INFORMATION pi = {};
};

COLORREF screenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

COLORREF picturePixel(const wl::Image& picture, int x, int y)
{
    Gdiplus::Color c;
    if (!picture || picture.get()->GetPixel(x, y, &c) != Gdiplus::Ok)
        return CLR_INVALID;
    return c.ToCOLORREF();
}

// Tunewell.exe copied beside a device configuration of the test's own.
class TunewellRun : public ::testing::Test {
protected:
    void prepare(const std::vector<std::string>& styles)
    {
        ASSERT_TRUE(cfg_test::writeServiceValues(L"M1", false));
        exe = dir.file(L"Tunewell.exe");
        ASSERT_TRUE(CopyFileW((kh_test::binDir() + L"\\Tunewell.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(cfg_test::copyTree(kh_test::binDir() + L"\\Skin", dir.file(L"Skin")));
        ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), cfg_test::quillmarkXml("M1", styles)));
    }
    kh_test::ScratchDir dir{L"tw"};
    std::wstring exe;
};

TEST_F(TunewellRun, RunsOnceShowsAndHidesAndEndsWithTheService)
{
    cfg_test::ServiceEvents service;
    ASSERT_TRUE(service.ok());
    prepare({"1920x1080"});
    Process first(exe);
    ASSERT_TRUE(first.started);
    HWND dlg = first.mainDialog(20000);
    ASSERT_NE(dlg, nullptr);
    Sleep(500);
    EXPECT_FALSE(IsWindowVisible(dlg));

    // A second start ends at once and leaves the first alone.
    Process second(exe);
    EXPECT_EQ(second.waitExit(10000), 0);
    EXPECT_EQ(first.waitExit(0), -1);

    PostMessageW(dlg, WM_SHOW_QM_UI, 0, 0);
    ASSERT_TRUE(kh_test::waitFor([&] { return IsWindowVisible(dlg) != FALSE; }, 20000));
    // Painted: the dark background in the corner, the first tile's picture
    // in the tile window (200,120 of the layout; 96 pixels square).
    const COLORREF dark = 0x1D1814;
    const POINT corner = {2, 2}, tile = {248, 168};
    EXPECT_TRUE(kh_test::waitFor(
        [&] { return screenPixel(corner.x, corner.y) == dark && screenPixel(tile.x, tile.y) != dark; }, 20000));
    RECT rc;
    GetWindowRect(dlg, &rc);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(rc.right - rc.left, cx);
    EXPECT_EQ(rc.bottom - rc.top, cy);
    {
        wl::GdiplusSession gdiplus;
        ASSERT_TRUE(gdiplus.start());
        std::wstring png = cfg_test::artifactsDir() + L"\\tunewell-" + std::to_wstring(cx) + L"x" +
                           std::to_wstring(cy) + L".png";
        RECT screen = {0, 0, cx, cy};
        // The saved picture shows the painted screen: its size, the
        // background in the corner, a tile's picture (neither background nor
        // the black of a window not yet painted). Taken again while a repaint
        // is caught half-way.
        wl::Image saved;
        auto painted = [&] {
            COLORREF t = picturePixel(saved, tile.x, tile.y);
            return saved.width() == cx && saved.height() == cy && picturePixel(saved, corner.x, corner.y) == dark &&
                   t != dark && t != 0 && t != CLR_INVALID;
        };
        kh_test::waitFor([&] { return wl::saveScreenPng(screen, png.c_str()) && saved.load(png) && painted(); }, 20000);
        EXPECT_TRUE(painted()) << "tile " << picturePixel(saved, tile.x, tile.y) << " corner "
                               << picturePixel(saved, corner.x, corner.y);
    }

    PostMessageW(dlg, WM_HIDE_QM_UI, 0, 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindowVisible(dlg); }, 20000));

    // The service stops: the program follows within one 2-second check (and
    // its own clean-up, with room for a loaded machine).
    ULONGLONG before = GetTickCount64();
    service.stop();
    EXPECT_EQ(first.waitExit(5000), 0);
    EXPECT_LE(GetTickCount64() - before, 3000u);
}

TEST_F(TunewellRun, UnsupportedResolutionShowsItsMessageAndKeepsRunning)
{
    cfg_test::ServiceEvents service;
    prepare({"1024x768"});
    Process run(exe);
    HWND dlg = run.mainDialog(20000);
    ASSERT_NE(dlg, nullptr);
    for (int press = 0; press < 2; ++press) {
        PostMessageW(dlg, WM_SHOW_QM_UI, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(kh_test::waitFor([&] { return (box = dialogOf(run.pi.dwProcessId, L"Tunewell")) != nullptr; },
                                     5000));
        wchar_t text[256] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        EXPECT_STREQ(text, L"Quillmark configuration UI can not support the current resolution.");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindow(box); }, 5000));
        EXPECT_FALSE(IsWindowVisible(dlg));
    }
    EXPECT_EQ(run.waitExit(0), -1);
    PostMessageW(dlg, WM_QM_EXIT, 0, 0);
    EXPECT_EQ(run.waitExit(5000), 0);
}

TEST_F(TunewellRun, WaitsForTheServiceToStart)
{
    prepare({"1920x1080"});
    Process run(exe);
    ASSERT_TRUE(run.started);
    Sleep(2500);
    EXPECT_EQ(dialogOf(run.pi.dwProcessId, L"Quillmark"), nullptr);
    EXPECT_EQ(run.waitExit(0), -1);
    cfg_test::ServiceEvents service;
    HWND dlg = run.mainDialog(5000);
    ASSERT_NE(dlg, nullptr);
    PostMessageW(dlg, WM_QM_EXIT, 0, 0);
    EXPECT_EQ(run.waitExit(5000), 0);
}

// The program does not run without its tile pictures, but says which one is
// missing: one message naming the file, a line in the error log, the end.
TEST_F(TunewellRun, AMissingTilePictureIsNamedInOneMessageAndTheProgramEnds)
{
    cfg_test::ServiceEvents service;
    ASSERT_TRUE(service.ok());
    prepare({"1920x1080"});
    for (const wchar_t* colour : {L"Blue", L"Orange", L"Purple"})
        DeleteFileW(dir.file(std::wstring(L"Skin\\Tile\\96x96\\Volume_") + colour + L".png").c_str());
    wchar_t appData[MAX_PATH] = {};
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    std::wstring errorLog = std::wstring(appData) + L"\\WorkhavenErrors\\Tunewell.err";
    DeleteFileW(errorLog.c_str());

    Process run(exe);
    ASSERT_TRUE(run.started);
    HWND box = nullptr;
    ASSERT_TRUE(
        kh_test::waitFor([&] { return (box = dialogOf(run.pi.dwProcessId, L"Tunewell")) != nullptr; }, 30000));
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    std::wstring missing = dir.file(L"Skin\\Tile\\96x96\\Volume_");
    std::wstring shown = text;
    size_t at = shown.find(missing);
    ASSERT_NE(at, std::wstring::npos) << kh_test::utf8(shown);
    std::wstring file = shown.substr(at, shown.find(L".png", at) + 4 - at);
    EXPECT_NE(shown.find(errorLog), std::wstring::npos) << kh_test::utf8(shown);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitExit(20000), 0);
    EXPECT_NE(kh_test::readUtf16File(errorLog).find(file), std::wstring::npos);
}

} // namespace
