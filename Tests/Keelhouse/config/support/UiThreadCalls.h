// Work that a driving thread has done on the thread that runs a dialog.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace cfg_test {

// The window through which a driving thread has work done on the dialog's
// thread while a UiCalls lives (null otherwise).
inline HWND& uiCallWindow()
{
    static HWND window = nullptr;
    return window;
}

// Runs FN on the dialog's thread between its messages, and returns when it
// has run. Anything that reads the screen (GetPixel or BitBlt from the screen
// DC, a screenshot) goes through here: under Wine both threads share one X
// connection, and an X error while each waits for a reply deadlocks both for
// good (seen: XGetImage of the screen against the loading of a cursor in the
// dialog's message loop).
inline void onUiThread(const std::function<void()>& fn)
{
    HWND window = uiCallWindow();
    if (!window || GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        fn();
    else
        SendMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(&fn));
}

// A pixel of the screen, read on the dialog's thread.
inline COLORREF screenPixelOnUi(int x, int y)
{
    COLORREF c = CLR_INVALID;
    onUiThread([&] {
        HDC screen = GetDC(nullptr);
        c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
    });
    return c;
}

// Made on the dialog's thread before its loop runs: takes onUiThread's work
// while it lives.
class UiCalls {
public:
    UiCalls()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_APP) {
                (*reinterpret_cast<const std::function<void()>*>(l))();
                return 1;
            }
            return DefWindowProcW(h, msg, w, l);
        };
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CfgTestUiCall";
        RegisterClassW(&wc);
        uiCallWindow() =
            CreateWindowExW(0, L"CfgTestUiCall", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~UiCalls()
    {
        DestroyWindow(uiCallWindow());
        uiCallWindow() = nullptr;
    }
    UiCalls(const UiCalls&) = delete;
    UiCalls& operator=(const UiCalls&) = delete;

    // After the dialog's loop: answers the driving thread's work until DONE.
    static void pumpUntil(const std::atomic<bool>& done)
    {
        while (!done) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
};

} // namespace cfg_test
