// Tunewell.exe as the user meets it, beside a stand-in of the service.
#include "WlGdi.h"
#include "WlImage.h"

#include "ConfigTestSupport.h"
#include "NamedObjectAs.h"
#include "NamedObjectTrust.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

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
        if (!started)
            error = GetLastError();
    }
    ~Process()
    {
        if (started) {
            // Gone before the next case makes the service's events again.
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT && TerminateProcess(pi.hProcess, 255))
                WaitForSingleObject(pi.hProcess, 10000);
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
    DWORD error = 0; // CreateProcessW's, when it failed
    PROCESS_INFORMATION pi = {};
};

// The program's logs, in the user's application-data folder.
std::wstring appDataFile(const wchar_t* rest)
{
    wchar_t appData[MAX_PATH] = {};
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    return std::wstring(appData) + rest;
}
const std::wstring kErrorLog = appDataFile(L"\\WorkhavenErrors\\Tunewell.err");
const std::wstring kDebugLog = appDataFile(L"\\WorkhavenLog\\Tunewell.log");

size_t countOf(const std::wstring& text, const std::wstring& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The last lines of the program's debug log, for a failure's message.
std::string debugLogTail(size_t count = 30)
{
    std::wstring log = kh_test::readUtf16File(kDebugLog);
    size_t at = log.size();
    for (size_t lines = 0; at > 0 && lines <= count;)
        if (log[--at] == L'\n')
            ++lines;
    return "--- Tunewell.log tail ---\n" + kh_test::utf8(log.substr(at));
}

const wchar_t kReadyName[] = L"Global\\Keelhouse_Ready_Event___";
const wchar_t kRefreshName[] = L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___";
const wchar_t kSettingsName[] = L"Global\\CTW_Event_Update_Setting___";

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
        // The debug log's switch: a failure can show what the program did.
        ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Log.dbg"), ""));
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
        wchar_t text[256] = {};
        ASSERT_TRUE(kh_test::waitFor([&] { return (box = dialogOf(run.pi.dwProcessId, L"Tunewell")) != nullptr &&
                                                  GetDlgItemTextW(box, 0xFFFF, text, 256) > 0; },
                                     5000));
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
    ASSERT_TRUE(run.started) << "CreateProcessW error " << run.error;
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
    const std::wstring& errorLog = kErrorLog;
    DeleteFileW(errorLog.c_str());

    Process run(exe);
    ASSERT_TRUE(run.started) << "CreateProcessW error " << run.error;
    HWND box = nullptr;
    wchar_t text[1024] = {};
    ASSERT_TRUE(kh_test::waitFor([&] { return (box = dialogOf(run.pi.dwProcessId, L"Tunewell")) != nullptr &&
                                              GetDlgItemTextW(box, 0xFFFF, text, 1024) > 0; },
                                 30000));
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

// FILE holds WHOLE with its first WHAT replaced by WITH.
bool writeSpoiled(const std::wstring& file, const std::string& whole, const std::string& what, const std::string& with)
{
    const std::string spoiled = kh_test::replacedFirst(whole, what, with);
    return !spoiled.empty() && kh_test::writeFileBytes(file, spoiled);
}

// The device configuration file cannot be read or does not serve this device:
// one message naming it and what is wrong, one line in the error log, the
// end; as for a picture.
TEST_F(TunewellRun, ABrokenDeviceConfigurationIsNamedInOneMessageAndTheProgramEnds)
{
    cfg_test::ServiceEvents service;
    ASSERT_TRUE(service.ok());
    prepare({"1920x1080"});
    const std::wstring file = dir.file(L"Quillmark.xml");
    const std::string whole = cfg_test::quillmarkXml("M1", {"1920x1080"});
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::wstring deviceInfo = std::wstring(QMReg::productKey()) + L"\\DeviceInfo";
    struct Case {
        const char* what;
        const wchar_t* shown; // what the message says is wrong
        std::function<bool()> spoil;
        bool namesTheFile = true; // else the service's device information
    } cases[] = {
        {"missing", L"the device configuration file is missing.", [&] { return DeleteFileW(file.c_str()) != 0; }},
        {"held open by another program without sharing", L"the device configuration file cannot be read (",
         [&] {
             held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             return held != INVALID_HANDLE_VALUE;
         }},
        {"a folder in its place", L"the device configuration file cannot be read (",
         [&] { return DeleteFileW(file.c_str()) && CreateDirectoryW(file.c_str(), nullptr); }},
        {"cut off half-way", L"the device configuration file is cut off or damaged",
         [&] { return kh_test::writeFileBytes(file, whole.substr(0, whole.size() / 2)); }},
        // Read whole, but unusable for this device.
        {"no entry for this device", L"the device configuration file does not describe this device (M1).",
         [&] { return kh_test::writeFileBytes(file, cfg_test::quillmarkXml("M2", {"1920x1080"})); }},
        {"an empty button list", L"the device configuration file lists no buttons for this device.",
         [&] {
             const size_t from = whole.find("  <DeviceButton>\n"), to = whole.find("  </DeviceButton>\n");
             return from < to && to != std::string::npos &&
                    kh_test::writeFileBytes(file, whole.substr(0, from) + "  <DeviceButton/>\n" +
                                                      whole.substr(to + std::string("  </DeviceButton>\n").size()));
         }},
        {"a button twice in the device's list",
         L"the device configuration file lists button 1 twice in this device's button list.",
         [&] { return writeSpoiled(file, whole, "<Button Id=\"2\" ButtonEvent", "<Button Id=\"1\" ButtonEvent"); }},
        {"a button twice in a layout",
         L"the device configuration file lists button 1 twice in its screen layout for 1920x1080.",
         [&] { return writeSpoiled(file, whole, "<Button Id=\"2\" Rect0", "<Button Id=\"1\" Rect0"); }},
        {"an entry without its action buttons",
         L"the device configuration file describes this device incompletely: it lacks ActionButton in its screen "
         L"layout for 1920x1080.",
         [&] {
             return writeSpoiled(file, kh_test::replacedFirst(whole, "<ActionButton>", "<Actions>"), "</ActionButton>",
                                 "</Actions>");
         }},
        {"a layout button the device does not have",
         L"the device configuration file lists button 3 in its screen layout for 1920x1080, which this device's "
         L"button list does not have.",
         [&] { return writeSpoiled(file, whole, "<Button Id=\"2\" Rect0", "<Button Id=\"3\" Rect0"); }},
        {"two buttons on one status bit",
         L"the device configuration file gives buttons 1 and 2 the same ButtonEvent 0 in this device's button list.",
         [&] { return writeSpoiled(file, whole, "ButtonEvent=\"1\"", "ButtonEvent=\"0\""); }},
        {"an Id that is not a plain number",
         L"the device configuration file gives a button the Id \"4294967296\" in this device's button list, which "
         L"is not a number from 0 to 2147483647.",
         [&] {
             return writeSpoiled(file, whole, "<Button Id=\"2\" ButtonEvent", "<Button Id=\"4294967296\" ButtonEvent");
         }},
        // Not the file's faults: the file is not blamed for them.
        {"an empty model name", L"the device information that the service records at its start has no model name.",
         [&] { return cfg_test::writeServiceValues(L"", false); }, false},
        {"no device information",
         L"the device information that the service records at its start cannot be read.",
         [&] {
             RegDeleteTreeW(HKEY_LOCAL_MACHINE, deviceInfo.c_str());
             HKEY gone = nullptr;
             return RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceInfo.c_str(), 0, KEY_READ, &gone) == ERROR_FILE_NOT_FOUND;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveDirectoryW(file.c_str());
        ASSERT_TRUE(kh_test::writeFileBytes(file, whole));
        ASSERT_TRUE(cfg_test::writeServiceValues(L"M1", false));
        ASSERT_TRUE(c.spoil());
        const std::wstring named = c.namesTheFile ? file : L"HKEY_LOCAL_MACHINE\\" + deviceInfo;
        DeleteFileW(kErrorLog.c_str());
        {
            Process run(exe);
            ASSERT_TRUE(run.started) << "CreateProcessW error " << run.error;
            HWND box = nullptr;
            wchar_t text[1024] = {};
            ASSERT_TRUE(kh_test::waitFor(
                [&] {
                    return (box = dialogOf(run.pi.dwProcessId, L"Tunewell")) != nullptr &&
                           GetDlgItemTextW(box, 0xFFFF, text, 1024) > 0;
                },
                30000))
                << "no message; Tunewell " << (run.waitExit(0) == -1 ? "runs" : "ended") << "\n"
                << debugLogTail();
            const std::wstring shown = text;
            EXPECT_NE(shown.find(L"\n" + named + L"\n"), std::wstring::npos) << kh_test::utf8(shown);
            EXPECT_NE(shown.find(c.shown), std::wstring::npos) << kh_test::utf8(shown);
            if (!c.namesTheFile) {
                EXPECT_EQ(shown.find(L"device configuration file"), std::wstring::npos) << kh_test::utf8(shown);
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(run.waitExit(20000), 0) << debugLogTail();
        }
        const std::wstring errors = kh_test::readUtf16File(kErrorLog);
        EXPECT_EQ(countOf(errors, named), 1u) << kh_test::utf8(errors);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }
    RemoveDirectoryW(file.c_str());
    EXPECT_TRUE(cfg_test::writeServiceValues(L"M1", false));
}

// A user who takes the ready event's name first is no service, whether the
// event is left set (a stopped service would seem to run) or unset (the
// first check would end the program): it is named once and the program waits
// on, until the event is the system's or the administrators'.
TEST_F(TunewellRun, AUsersReadyEventIsNoServiceAndTheWaitGoesOn)
{
    prepare({"1920x1080"});
    struct Case {
        const char* what;
        bool set;
        const wchar_t* service; // the descriptor of the event that follows
    } cases[] = {
        {"left set, then the service's", true, SERVICE_READY_EVENT_SDDL},
        {"left unset, then the administrators'", false, kh_test::kAdministratorsOwned},
    };
    const std::wstring refused = L"Named object refused " + std::wstring(kReadyName) + L": ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(kErrorLog.c_str());
        DeleteFileW(kDebugLog.c_str());
        kh_test::OwnedHandle refresh(kh_test::createEventAs(SERVICE_LISTENER_EVENT_SDDL, kRefreshName));
        kh_test::OwnedHandle settings(kh_test::createEventAs(SERVICE_LISTENER_EVENT_SDDL, kSettingsName));
        kh_test::OwnedHandle user(kh_test::createEventAs(kh_test::kUserOwnedOpen, kReadyName, true, c.set));
        ASSERT_TRUE(refresh.get() && settings.get() && user.get());
        Process run(exe);
        ASSERT_TRUE(run.started) << "CreateProcessW error " << run.error;
        // Refused, and at least one more look after it: still no screen.
        ASSERT_TRUE(kh_test::waitFor(
            [&] {
                std::wstring log = kh_test::readUtf16File(kDebugLog);
                size_t at = log.find(refused);
                return at != std::wstring::npos &&
                       countOf(log.substr(at), L"CTunewellApp::InitInstance wait Keelhouse running...") >= 2;
            },
            30000))
            << "Tunewell " << (run.waitExit(0) == -1 ? "runs" : "ended") << "\n" << debugLogTail();
        EXPECT_EQ(countOf(kh_test::readUtf16File(kErrorLog), refused), 1u);
        EXPECT_EQ(dialogOf(run.pi.dwProcessId, L"Quillmark"), nullptr);
        EXPECT_EQ(run.waitExit(0), -1);

        // The service's own event: the program takes it and runs. The name is
        // free once the program's look at the user's event is over too.
        user.close();
        kh_test::OwnedHandle ready;
        ASSERT_TRUE(kh_test::waitFor(
            [&] {
                ready.reset(kh_test::createEventAs(c.service, kReadyName, true, true));
                return ready.get() && ownedBySystemOrAdministrators(ready.get(), nullptr);
            },
            10000));
        HWND dlg = run.mainDialog(30000);
        ASSERT_NE(dlg, nullptr) << debugLogTail();
        PostMessageW(dlg, WM_QM_EXIT, 0, 0);
        EXPECT_EQ(run.waitExit(10000), 0) << debugLogTail();
        EXPECT_NE(kh_test::readUtf16File(kDebugLog).find(L"CTunewellApp::InitInstance wait Keelhouse run success"),
                  std::wstring::npos);
    }
}

// A user's event under either listener name is no service either: named
// once, never signalled, and the program ends as without a service.
TEST_F(TunewellRun, AUsersListenerEventIsNoService)
{
    prepare({"1920x1080"});
    for (const wchar_t* taken : {kRefreshName, kSettingsName}) {
        SCOPED_TRACE(kh_test::utf8(taken));
        DeleteFileW(kErrorLog.c_str());
        DeleteFileW(kDebugLog.c_str());
        const wchar_t* other = taken == kRefreshName ? kSettingsName : kRefreshName;
        kh_test::OwnedHandle ready(kh_test::createEventAs(SERVICE_READY_EVENT_SDDL, kReadyName, true, true));
        kh_test::OwnedHandle service(kh_test::createEventAs(SERVICE_LISTENER_EVENT_SDDL, other));
        kh_test::OwnedHandle user(kh_test::createEventAs(kh_test::kUserOwnedOpen, taken));
        ASSERT_TRUE(ready.get() && service.get() && user.get());
        Process run(exe);
        ASSERT_TRUE(run.started) << "CreateProcessW error " << run.error;
        EXPECT_EQ(run.waitExit(30000), 0) << debugLogTail();
        EXPECT_EQ(countOf(kh_test::readUtf16File(kErrorLog), L"Named object refused " + std::wstring(taken) + L": "),
                  1u)
            << debugLogTail();
        EXPECT_EQ(WaitForSingleObject(user.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
}


// The screen's windows in the running program, found from outside as a user
// meets them: the controls by their ids, the dialogs by their captions.
const UINT WM_TRAY_ICON_NOTIFY = WM_USER + 100;
const int kFirstDeviceButton = 0x2300; // button 1 of the sample's layouts
const int kFirstTile = 0x2000;         // the tiles in the order of the Desktop functions
const int kOkButton = 4612;

// The program's top-level windows, one "[class "caption"]" each, shown ones
// marked: what a failed wait prints.
std::string windowsOf(DWORD pid)
{
    struct Walk {
        DWORD pid;
        std::string list;
    } walk = {pid, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner != w->pid)
                return TRUE;
            wchar_t cls[64] = {}, title[128] = {};
            GetClassNameW(h, cls, 64);
            InternalGetWindowText(h, title, 128);
            w->list += " [" + kh_test::utf8(cls) + " \"" + kh_test::utf8(title) + "\"" +
                       (IsWindowVisible(h) ? " shown]" : "]");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.list.empty() ? " (none)" : walk.list;
}

// The invisible window behind the tray icon: the program's one top-level
// window of its own class.
HWND trayWindowOf(DWORD pid)
{
    struct Walk {
        DWORD pid;
        HWND found;
    } walk = {pid, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            wchar_t cls[64] = {};
            GetClassNameW(h, cls, 64);
            if (owner == w->pid && lstrcmpW(cls, L"WlWindow") == 0)
                w->found = h;
            return w->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.found;
}

// A mouse click in the middle of a control, handled when the call returns:
// what the click changes is there to see.
bool sendClick(HWND h)
{
    RECT rc;
    GetClientRect(h, &rc);
    LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(h, WM_MOUSEMOVE, 0, at, 0, 20000, &r) &&
           SendMessageTimeoutW(h, WM_LBUTTONDOWN, MK_LBUTTON, at, 0, 20000, &r) &&
           SendMessageTimeoutW(h, WM_LBUTTONUP, 0, at, 0, 20000, &r);
}

// The editor's controls shown on the screen, by id (the editors' controls
// have ids from 0x2200; an editor's Settings comes after its Browse).
std::vector<HWND> shownEditorControls(HWND screen)
{
    std::vector<HWND> shown;
    EnumChildWindows(
        screen,
        [](HWND c, LPARAM lp) -> BOOL {
            int id = GetDlgCtrlID(c);
            if (id >= 0x2200 && id < 0x2300 && IsWindowVisible(c))
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(c);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    std::sort(shown.begin(), shown.end(), [](HWND a, HWND b) { return GetDlgCtrlID(a) < GetDlgCtrlID(b); });
    return shown;
}

// A value of the user's stored assignment of button 1 on the desktop: the
// text, the number in hex, or "-" when it is not there.
std::wstring storedButton1(const wchar_t* name)
{
    const wchar_t key[] = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\Normal\\Button1";
    BYTE data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return L"-";
    if (type == REG_DWORD) {
        DWORD v = 0;
        memcpy(&v, data, sizeof v);
        wchar_t hex[16];
        swprintf(hex, 16, L"0x%02lX", v);
        return hex;
    }
    return reinterpret_cast<const wchar_t*>(data);
}

void clearStoredAssignments()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegDeleteTreeW(root, L"Software\\Workhaven\\Quillmark\\CurrentFunction");
}

// Tunewell.exe over the sample device configuration, its screen shown from
// the tray icon.
class ScreenShown : public TunewellRun {
protected:
    void SetUp() override
    {
        clearStoredAssignments();
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(cfg_test::writeServiceValues(L"QM-T10", true));
        exe = dir.file(L"Tunewell.exe");
        ASSERT_TRUE(CopyFileW((kh_test::binDir() + L"\\Tunewell.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(cfg_test::copyTree(kh_test::binDir() + L"\\Skin", dir.file(L"Skin")));
        ASSERT_TRUE(CopyFileW((kh_test::binDir() + L"\\Quillmark.xml").c_str(), dir.file(L"Quillmark.xml").c_str(),
                              FALSE));
        ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Log.dbg"), ""));
        DeleteFileW(kDebugLog.c_str());
        run.reset(new Process(exe));
        ASSERT_TRUE(run->started) << "CreateProcessW error " << run->error;
        pid = run->pi.dwProcessId;
        screen = run->mainDialog(30000);
        ASSERT_NE(screen, nullptr) << debugLogTail();
        ASSERT_TRUE(waitOrSay("the tray window", [&] { return (tray = trayWindowOf(pid)) != nullptr; }));
        PostMessageW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
        ASSERT_TRUE(waitOrSay("the screen shown", [&] {
            return IsWindowVisible(screen) && IsWindowVisible(GetDlgItem(screen, kFirstDeviceButton));
        }));
    }
    void TearDown() override
    {
        if (run && screen)
            PostMessageW(screen, WM_QM_EXIT, 0, 0);
        if (run) {
            EXPECT_EQ(run->waitExit(20000), 0) << debugLogTail();
        }
        run.reset();
        clearStoredAssignments();
    }
    // True once COND holds; at 20 s a failure naming WHAT, with the
    // program's windows and its log's tail.
    template <class Cond>
    bool waitOrSay(const char* what, Cond cond)
    {
        if (kh_test::waitFor(cond, 20000))
            return true;
        ADD_FAILURE() << "no " << what << " within 20 s; Tunewell holds:" << windowsOf(pid) << "\n"
                      << debugLogTail();
        return false;
    }
    // The screen shown again as a turned display and a click on the icon
    // show it, each handled before what is asked next.
    void showAgain()
    {
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        DWORD_PTR r = 0;
        EXPECT_TRUE(SendMessageTimeoutW(screen, WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy), 0, 20000, &r));
        // The icon's handler posts the request to show the screen: it comes
        // before anything posted after this call.
        EXPECT_TRUE(SendMessageTimeoutW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN, 0, 20000, &r));
    }
    // Button 1 given the function of the Desktop tile TILE; the controls of
    // that function's editor.
    std::vector<HWND> chooseForButton1(int tile)
    {
        HWND tiles = GetDlgItem(GetDlgItem(screen, 0x1200), 0x1201);
        EXPECT_TRUE(sendClick(GetDlgItem(screen, kFirstDeviceButton)) && sendClick(GetDlgItem(tiles, tile)))
            << "a click not taken within 20 s; Tunewell holds:" << windowsOf(pid);
        return shownEditorControls(screen);
    }
    // OK on the screen; true once the screen is hidden.
    bool confirm()
    {
        if (!waitOrSay("screen taking input", [&] { return IsWindowEnabled(screen) != FALSE; }))
            return false;
        cfg_test::click(GetDlgItem(screen, kOkButton));
        return waitOrSay("screen hidden after its OK", [&] { return !IsWindowVisible(screen); });
    }

    cfg_test::ServiceEvents service;
    std::unique_ptr<Process> run;
    DWORD pid = 0;
    HWND screen = nullptr, tray = nullptr;
};

// An editor's dialog is open when the display turns and the icon is clicked:
// the screen keeps the function and the button the dialog was opened for,
// and both OKs store the dialog's result there.
TEST_F(ScreenShown, AnEditorsDialogWritesOntoTheFunctionAndButtonItWasOpenedFor)
{
    struct Case {
        const char* name;
        int tile; // of the function, among the Desktop tiles
        const wchar_t* caption;
        std::function<void(HWND)> choose;
        const wchar_t *storedName, *storedCode, *storedParameter;
    } cases[] = {
        {"hot key, Shift ticked", kFirstTile + 11, L"Set Hot Key",
         [](HWND d) { CheckDlgButton(d, 1002, BST_CHECKED); }, L"Hot Key", L"0x0C", L"17,0,16,0,67,0,1"},
        {"customize, a parameter typed", kFirstTile + 1, L"Customize Parameter Settings",
         [](HWND d) { SetDlgItemTextW(d, 1015, L"/quiet"); }, L"Customize", L"0x02", L"/quiet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearStoredAssignments();
        // Hidden after the last case: shown afresh from what is stored.
        if (!IsWindowVisible(screen))
            PostMessageW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN);
        ASSERT_TRUE(waitOrSay("screen shown", [&] { return IsWindowVisible(screen) != FALSE; }));
        const std::vector<HWND> editor = chooseForButton1(c.tile);
        ASSERT_FALSE(editor.empty());
        cfg_test::click(editor.back()); // Settings
        HWND dialog = nullptr;
        ASSERT_TRUE(waitOrSay("editor's dialog", [&] { return (dialog = dialogOf(pid, c.caption)) != nullptr; }));
        showAgain();
        c.choose(dialog);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitOrSay("editor's dialog closed", [&] { return !IsWindow(dialog); }));
        ASSERT_TRUE(confirm());
        EXPECT_EQ(storedButton1(L"Name"), c.storedName) << debugLogTail();
        EXPECT_EQ(storedButton1(L"FunctionCode"), c.storedCode);
        EXPECT_EQ(storedButton1(L"AppParameter"), c.storedParameter);
    }
}

// A choice not yet stored stays through the screen shown again while it is
// shown: a turned display, a click on the icon.
TEST_F(ScreenShown, ShowingTheShownScreenAgainKeepsAChoiceNotYetStored)
{
    chooseForButton1(kFirstTile); // Unused
    showAgain();
    ASSERT_TRUE(confirm());
    EXPECT_EQ(storedButton1(L"Name"), L"Unused") << debugLogTail();
    EXPECT_EQ(storedButton1(L"FunctionCode"), L"0x01");
}

const int kCancelButton = 4613;

// What a point of the screen shows: the window there and its colour.
struct Seen {
    HWND window;
    COLORREF colour;
};

Seen seenAt(POINT p)
{
    return {GetAncestor(WindowFromPoint(p), GA_ROOT), screenPixel(p.x, p.y)};
}

// H named by its class and title, for a failure's message.
std::string windowName(HWND h)
{
    if (h == nullptr)
        return "no window";
    wchar_t cls[64] = {}, title[128] = {};
    GetClassNameW(h, cls, 64);
    InternalGetWindowText(h, title, 128);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return kh_test::utf8(cls) + " \"" + kh_test::utf8(title) + "\" of process " + std::to_string(pid);
}

// The client area of H in screen coordinates.
RECT clientOnScreen(HWND h)
{
    RECT rc;
    GetClientRect(h, &rc);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Whether a shown top-level window other than EXCEPT holds P. Wine's
// stand-alone tray window, for one, can lie over a corner of the screen on
// the X display while Windows' order has it below.
bool coveredByAnother(POINT p, HWND except)
{
    struct Search {
        POINT p;
        HWND except;
        bool covered;
    } search = {p, except, false};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            RECT rc;
            if (h != s->except && IsWindowVisible(h) && GetWindowRect(h, &rc) && PtInRect(&rc, s->p))
                s->covered = true;
            return !s->covered;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.covered;
}

// A point of OUTER, 4 pixels in from an edge, that INNER does not cover.
bool pointOutside(const RECT& outer, const RECT& inner, POINT& found)
{
    const LONG in = 4;
    const POINT candidates[] = {{outer.left + in, outer.bottom - in}, {outer.right - in, outer.bottom - in},
                                {outer.left + in, outer.top + in},    {outer.right - in, outer.top + in},
                                {outer.left + in, (outer.top + outer.bottom) / 2},
                                {outer.right - in, (outer.top + outer.bottom) / 2}};
    for (const POINT& p : candidates)
        if (!PtInRect(&inner, p)) {
            found = p;
            return true;
        }
    return false;
}

// Settings asks whether to restart, and the icon is clicked, with the screen
// hidden and shown: both dialogs stay in front of the screen, the question on
// top, each showing what it showed before.
TEST_F(ScreenShown, TheRestartQuestionAndSettingsStayTogetherInFront)
{
    const std::wstring settingsKey = L"Software\\Workhaven\\Quillmark\\Settings";
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "screen shown" : "screen hidden");
        // Device-based as stored, so that choosing User asks for a restart.
        RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey.c_str());
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"SettingBased", REG_SZ, L"Device",
                                  sizeof L"Device"),
                  ERROR_SUCCESS);
        if (!shown && IsWindowVisible(screen)) {
            cfg_test::click(GetDlgItem(screen, kCancelButton));
            ASSERT_TRUE(waitOrSay("screen hidden", [&] { return !IsWindowVisible(screen); }));
        }
        PostMessageW(tray, WM_COMMAND, ID_SYSTRAY_SETTINGS, 0);
        HWND settings = nullptr, question = nullptr;
        ASSERT_TRUE(waitOrSay("Settings", [&] {
            return (settings = dialogOf(pid, L"Settings")) != nullptr && IsWindowVisible(settings);
        }));
        CheckRadioButton(settings, IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED, IDC_SETTINGS_USER_BASED);
        PostMessageW(settings, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitOrSay("the restart question", [&] {
            return (question = dialogOf(pid, L"Restart Computer")) != nullptr && IsWindowVisible(question);
        }));
        // A point of each one's face, Settings' where the question leaves it.
        RECT questionRect;
        GetWindowRect(question, &questionRect);
        const RECT questionFace = clientOnScreen(question);
        const POINT questionPoint = {questionFace.left + 4, questionFace.bottom - 4};
        POINT settingsPoint = {};
        ASSERT_TRUE(pointOutside(clientOnScreen(settings), questionRect, settingsPoint))
            << "the question covers Settings' face whole";
        // Both painted: neither black nor the screen's background.
        Seen settingsBefore = {}, questionBefore = {};
        ASSERT_TRUE(waitOrSay("both dialogs painted in front", [&] {
            settingsBefore = seenAt(settingsPoint);
            questionBefore = seenAt(questionPoint);
            return settingsBefore.window == settings && questionBefore.window == question &&
                   settingsBefore.colour != 0 && questionBefore.colour != 0 &&
                   settingsBefore.colour != 0x1D1814 && questionBefore.colour != 0x1D1814;
        }));

        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutW(tray, WM_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDOWN, 0, 20000, &r));
        // Shown and painted: the screen's background in a corner no other
        // window covers. The dialogs' order can still change while the
        // screen's exposure is taken after that, so it is looked at once the
        // screen has painted and its thread has answered, and must then hold.
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        POINT corner = {-1, -1};
        for (POINT p : {POINT{2, 2}, POINT{cx - 3, 2}, POINT{2, cy - 3}, POINT{cx - 3, cy - 3}})
            if (!coveredByAnother(p, screen)) {
                corner = p;
                break;
            }
        ASSERT_NE(corner.x, -1) << "every corner of the screen is covered";
        ASSERT_TRUE(waitOrSay("screen painted", [&] {
            return IsWindowVisible(screen) && screenPixel(corner.x, corner.y) == 0x1D1814;
        })) << std::hex << "its corner shows 0x" << screenPixel(corner.x, corner.y);
        ASSERT_TRUE(SendMessageTimeoutW(screen, WM_NULL, 0, 0, 0, 20000, &r));
        Seen settingsAfter = {}, questionAfter = {};
        auto together = [&] {
            settingsAfter = seenAt(settingsPoint);
            questionAfter = seenAt(questionPoint);
            return settingsAfter.window == settings && questionAfter.window == question &&
                   settingsAfter.colour == settingsBefore.colour && questionAfter.colour == questionBefore.colour &&
                   GetForegroundWindow() == question;
        };
        bool held = kh_test::waitFor(together, 5000);
        // Wine reordered them up to 600 ms after the show: the order must
        // hold well past that, not just be right once.
        int samples = 0;
        for (; held && samples < 30; ++samples) {
            Sleep(50);
            held = together();
        }
        if (held) {
            ASSERT_TRUE(SendMessageTimeoutW(screen, WM_NULL, 0, 0, 0, 20000, &r));
            held = together();
        }
        EXPECT_TRUE(held) << "after " << samples << " of 30 samples 50 ms apart: " << std::hex
                          << "Settings' point shows 0x" << settingsAfter.colour << " (was 0x"
                          << settingsBefore.colour << ")"
                          << (settingsAfter.window == settings ? "" : " of " + windowName(settingsAfter.window))
                          << ", the question's 0x" << questionAfter.colour << " (was 0x" << questionBefore.colour << ")"
                          << (questionAfter.window == question ? "" : " of " + windowName(questionAfter.window))
                          << (GetForegroundWindow() == question ? "" : ", the question not in the foreground")
                          << "; Tunewell holds:" << windowsOf(pid);
        // No: nothing restarts, the choice stays stored.
        PostMessageW(question, WM_COMMAND, IDNO, 0);
        ASSERT_TRUE(waitOrSay("both dialogs closed", [&] { return !IsWindow(question) && !IsWindow(settings); }));
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, settingsKey.c_str());
}

} // namespace
