// Tunewell.exe as the user meets it, beside a stand-in of the service.
#include "WlGdi.h"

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
    ASSERT_TRUE(kh_test::waitFor([&] { return IsWindowVisible(dlg) != FALSE; }, 5000));
    Sleep(500);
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
        EXPECT_TRUE(wl::saveScreenPng(screen, png.c_str()));
        EXPECT_TRUE(kh_test::fileExists(png));
    }

    PostMessageW(dlg, WM_HIDE_QM_UI, 0, 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindowVisible(dlg); }, 5000));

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

} // namespace
