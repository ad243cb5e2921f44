// Works a modal dialog of the program from a second thread, as a user
// would, while the test's thread runs the dialog's message loop. Whatever
// the work leaves open is cancelled when the driver ends, so a failing test
// never hangs.
#pragma once

#include "TestSupport.h"
#include "UiThreadCalls.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace cfg_test {

// The visible dialog (class "#32770") captioned CAPTION, or null.
inline HWND findShownDialog(const wchar_t* caption)
{
    HWND h = FindWindowW(L"#32770", caption);
    return h && IsWindowVisible(h) ? h : nullptr;
}

// Closes the "Tunewell" box that says TEXT; false when none came.
inline bool closeMessageBox(const wchar_t* text)
{
    HWND box = nullptr;
    if (!kh_test::waitFor([&] { return (box = kh_test::findMessageBox(L"Tunewell", text)) != nullptr; }, 5000))
        return false;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return kh_test::waitFor([&] { return !IsWindow(box); }, 5000);
}

// The file name box of the open-file dialog: the first edit control in it.
inline HWND fileNameBox(HWND dialog)
{
    HWND found = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM lp) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(child, cls, 32);
            if (_wcsicmp(cls, L"Edit") != 0 || !IsWindowVisible(child))
                return TRUE;
            *reinterpret_cast<HWND*>(lp) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class DialogDriver {
public:
    // DRIVE gets the dialog captioned CAPTION once it shows.
    DialogDriver(const wchar_t* caption, std::function<void(HWND)> drive)
        : m_caption(caption), m_drive(std::move(drive)), m_ended(false), m_seen(false), m_done(false)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~DialogDriver() { finish(); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Call when the dialog has ended on the test's thread.
    void finish()
    {
        m_ended = true;
        if (m_thread.joinable()) {
            m_calls.pumpUntil(m_done);
            m_thread.join();
        }
    }
    bool seen() const { return m_seen; }

private:
    void run()
    {
        HWND h = nullptr;
        ULONGLONG end = GetTickCount64() + 10000;
        while (!m_ended && GetTickCount64() < end && !(h = findShownDialog(m_caption.c_str())))
            Sleep(20);
        if (h) {
            m_seen = true;
            m_drive(h);
        }
        for (int i = 0; i < 500 && !m_ended; ++i) {
            if (HWND box = FindWindowW(L"#32770", L"Tunewell"))
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            else if (HWND d = FindWindowW(L"#32770", m_caption.c_str()))
                PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
            Sleep(20);
        }
        m_done = true;
    }

    std::wstring m_caption;
    std::function<void(HWND)> m_drive;
    std::atomic<bool> m_ended;
    std::atomic<bool> m_seen;
    std::atomic<bool> m_done;
    UiCalls m_calls;
    std::thread m_thread;
};

} // namespace cfg_test
