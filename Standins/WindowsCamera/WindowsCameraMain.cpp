// WindowsCamera.exe stand-in.
//   WindowsCamera.exe /record FILE [/nofront]   first copy: shows its window and
//                                                appends what reaches it to FILE
//   WindowsCamera.exe <anything else>           a later start (the URI): asks
//                                                the first copy to come to the front
// Lines written: "started", "front" (or "front ignored"), "keydown 32", "keyup 32".
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// Both the first copy's RegisterClassW and a later start's FindWindowW use this class name, so a
// later start finds the first copy only while the two agree.
const wchar_t kClass[] = L"KhWindowsCameraStandin";
// A private message in the WM_APP range, so it cannot clash with system messages; only later
// starts post it.
const UINT WM_COME_FRONT = WM_APP + 1;

// An empty path marks a later start: wWinMain then never makes a window, and record writes
// nothing.
std::wstring gRecord;
bool gNoFront = false;

// Opens the file again for each line with FILE_APPEND_DATA and OPEN_ALWAYS, so the file is created
// on first use and every line lands at its end even while another process holds it open for
// reading or writing. A failed open drops the line without notice.
void record(const char* line)
{
    if (gRecord.empty())
        return;
    HANDLE h = CreateFileW(gRecord.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string text = std::string(line) + "\n";
    DWORD put = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    // With /nofront the request is still written to the file, so a caller can tell a refused raise
    // from a message that never came.
    case WM_COME_FRONT:
        if (gNoFront) {
            record("front ignored");
        } else {
            SetForegroundWindow(hwnd);
            record("front");
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // For key messages wp is the virtual-key code, so the space bar is written as 32.
        std::string line = std::string(msg == WM_KEYDOWN ? "keydown " : "keyup ") + std::to_string((int)wp);
        record(line.c_str());
        return 0;
    }
    case WM_DESTROY:
        // Ends the GetMessageW loop, so the first copy exits with 0 once its window is closed.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Switches match case-insensitively wherever they stand; a /record with nothing after it is
    // ignored.
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        if (lstrcmpiW(argv[i], L"/record") == 0 && i + 1 < argc)
            gRecord = argv[i + 1];
        else if (lstrcmpiW(argv[i], L"/nofront") == 0)
            gNoFront = true;
    }
    if (argv != nullptr)
        LocalFree(argv);

    // A later start only posts the request and exits at once: 0 if a window of kClass exists, 2 if
    // none does. PostMessageW does not wait for the first copy to handle it.
    if (gRecord.empty()) {
        HWND first = FindWindowW(kClass, nullptr);
        if (first != nullptr)
            PostMessageW(first, WM_COME_FRONT, 0, 0);
        return first != nullptr ? 0 : 2;
    }

    WNDCLASSW wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, kClass, L"Camera", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 320, 240, nullptr,
                                nullptr, instance, nullptr);
    // Exits with 3 before "started" is written, so a "started" line means the window exists.
    if (hwnd == nullptr)
        return 3;
    record("started");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
