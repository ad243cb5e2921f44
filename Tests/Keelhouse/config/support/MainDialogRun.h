// Runs the main dialog on the test's thread while a second thread drives
// it, under a deadline no hang outlives: at the deadline the windows the
// dialog's thread holds are printed at once, cancelled, the exit is posted
// (again and again, also before the dialog's window exists) and the test
// fails with that list.
#pragma once

#include "CTunewellDlg.h"

#include "TestSupport.h"
#include "UiThreadCalls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace cfg_test {

// What a window holds without sending it anything: its thread may be the
// one that is stuck.
inline std::wstring ownText(HWND h)
{
    wchar_t text[256] = {};
    InternalGetWindowText(h, text, 256);
    return text;
}

// The top-level windows of THREAD, one "[class "caption" ...]" each, with
// a message box's text.
inline std::string threadWindows(DWORD thread)
{
    std::string list;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM lp) -> BOOL {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            std::string line = " [" + kh_test::utf8(cls) + " \"" + kh_test::utf8(ownText(w).c_str()) + "\"";
            if (HWND text = GetDlgItem(w, 0xFFFF))
                line += " says \"" + kh_test::utf8(ownText(text).c_str()) + "\"";
            line += IsWindowVisible(w) ? " visible]" : "]";
            *reinterpret_cast<std::string*>(lp) += line;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&list));
    return list;
}

// Where THREAD is: its stack as module+offset, innermost first (x64 unwind
// tables; a frame of the test program reads back with addr2line at the
// image base plus the offset).
inline std::string threadStack(DWORD thread)
{
    std::string out;
    HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, thread);
    if (!h)
        return " (thread not opened)";
    if (SuspendThread(h) == static_cast<DWORD>(-1)) {
        CloseHandle(h);
        return " (thread not suspended)";
    }
    CONTEXT ctx = {};
    ctx.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(h, &ctx)) {
        for (int frame = 0; frame < 48 && ctx.Rip; ++frame) {
            HMODULE module = nullptr;
            char name[MAX_PATH] = "?";
            const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
            if (GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(ctx.Rip), &module)) {
                GetModuleFileNameA(module, name, MAX_PATH);
            }
            const char* base = std::strrchr(name, '\\');
            char line[MAX_PATH + 64];
            std::snprintf(line, sizeof line, " %s+0x%llx", base ? base + 1 : name,
                          static_cast<unsigned long long>(ctx.Rip - reinterpret_cast<DWORD64>(module)));
            out += line;
            DWORD64 imageBase = 0;
            PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &imageBase, nullptr);
            if (!fn) {
                // A leaf function: its return address is on top of the stack.
                ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
                ctx.Rsp += 8;
                continue;
            }
            PVOID handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, ctx.Rip, fn, &ctx, &handlerData, &establisher, nullptr);
        }
    }
    ResumeThread(h);
    CloseHandle(h);
    return out;
}

// The CPU time THREAD has used, in ms: a thread that gains much within a
// second is busy, one that gains none waits.
inline ULONGLONG threadCpuMs(DWORD thread)
{
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread);
    FILETIME created, exited, kernel, user;
    ULONGLONG ms = 0;
    if (h && GetThreadTimes(h, &created, &exited, &kernel, &user))
        ms = ((static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
              (static_cast<ULONGLONG>(user.dwHighDateTime) << 32 | user.dwLowDateTime)) /
             10000;
    if (h)
        CloseHandle(h);
    return ms;
}

// Asks every dialog and message box of THREAD but KEEP to end: Cancel
// first, then No (a yes/no box has no Cancel), then OK; menus with Esc.
inline void cancelThreadDialogs(DWORD thread, HWND keep, int round)
{
    struct Ask {
        HWND keep;
        WPARAM command;
    } ask = {keep, static_cast<WPARAM>(round % 3 == 0 ? IDCANCEL : round % 3 == 1 ? IDNO : IDOK)};
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM lp) -> BOOL {
            auto* a = reinterpret_cast<Ask*>(lp);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (w != a->keep && lstrcmpW(cls, L"#32770") == 0)
                PostMessageW(w, WM_COMMAND, a->command, 0);
            else if (lstrcmpW(cls, L"#32768") == 0)
                PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ask));
}

// Runs DLG modally on this thread while DRIVE works it from a second
// thread; once DRIVE returns, the exit message is posted. The dialog must
// end within EXIT_MS of that, and the whole run within LIMIT_MS. Returns
// what doModal returned.
inline INT_PTR runMainDialog(CTunewellDlg& dlg, const std::function<void()>& drive, DWORD limitMs = 120000,
                             DWORD exitMs = 20000)
{
    const DWORD uiThread = GetCurrentThreadId();
    UiCalls calls;
    std::atomic<bool> ended(false);
    std::atomic<ULONGLONG> driveEnd(0);
    std::string held;
    std::atomic<DWORD> driverThread(0);
    std::atomic<bool> driven(false);
    std::thread driver([&] {
        driverThread = GetCurrentThreadId();
        drive();
        driven = true;
        driveEnd = GetTickCount64();
        // What the drive left open is cancelled by the exit; said here, since
        // a test that fails then shows what stood in its way.
        std::string open = threadWindows(uiThread);
        if (open.find("#32770") != open.rfind("#32770"))
            std::fprintf(stderr, "runMainDialog: when the drive ended, the dialog's thread held:%s\n", open.c_str());
        if (HWND h = dlg.hwnd())
            PostMessageW(h, WM_QM_EXIT, 0, 0);
    });
    std::thread watchdog([&] {
        const ULONGLONG start = GetTickCount64();
        auto due = [&] {
            ULONGLONG now = GetTickCount64(), d = driveEnd.load();
            return now >= start + limitMs || (d != 0 && now >= d + exitMs);
        };
        while (!ended && !due())
            Sleep(20);
        if (ended)
            return;
        held = threadWindows(uiThread);
        if (held.empty())
            held = " (no window)";
        std::fprintf(stderr, "runMainDialog: the dialog did not end in time (%s); its thread holds:%s\n",
                     driveEnd.load() ? "after the exit message" : "while driven", held.c_str());
        std::fprintf(stderr, "runMainDialog: the dialog's thread is at:%s\n", threadStack(uiThread).c_str());
        {
            DWORD driving = driverThread.load();
            ULONGLONG ui0 = threadCpuMs(uiThread), dr0 = driving ? threadCpuMs(driving) : 0;
            Sleep(1000);
            std::fprintf(stderr,
                         "runMainDialog: CPU in one second: the dialog's thread %llu ms, the driving thread %llu ms\n",
                         threadCpuMs(uiThread) - ui0, driving ? threadCpuMs(driving) - dr0 : 0ULL);
        }
        if (!driveEnd.load() && driverThread.load())
            std::fprintf(stderr, "runMainDialog: the driving thread is at:%s\n", threadStack(driverThread).c_str());
        std::fflush(stderr);
        // Cancel and exit until the dialog ends; a dialog that still will not
        // end must not hold the run for ever.
        for (int round = 0; !ended; ++round) {
            cancelThreadDialogs(uiThread, dlg.hwnd(), round);
            if (HWND h = dlg.hwnd())
                PostMessageW(h, WM_QM_EXIT, 0, 0);
            if (round == 150) {
                std::fprintf(stderr, "runMainDialog: still not ended after 30 s of cancels; it holds:%s\n",
                             threadWindows(uiThread).c_str());
                std::fprintf(stderr, "runMainDialog: the dialog's thread is at:%s\n", threadStack(uiThread).c_str());
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 4);
            }
            Sleep(200);
        }
    });
    INT_PTR result = dlg.doModal(nullptr);
    ended = true;
    // The drive may still ask for work on this thread.
    calls.pumpUntil(driven);
    watchdog.join();
    driver.join();
    if (!held.empty())
        ADD_FAILURE() << "the main dialog did not end in time; its thread held:" << held;
    return result;
}

} // namespace cfg_test
