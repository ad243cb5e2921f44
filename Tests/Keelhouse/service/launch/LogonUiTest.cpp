/*
 * Starts logonui.exe from the test binaries folder with the argument "1500". It then waits up to
 * 5000 for a process snapshot to show a logonui.exe in the active console session. It expects the
 * process to end within 15000 and no logonui.exe to remain.
 */
#include "TestSupport.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

// Session of a running "logonui.exe", or -1.
long logonUiSession()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    long session = -1;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    // A later match overwrites an earlier one. The result stays -1 when no logonui.exe runs or its
    // session cannot be read.
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        if (_wcsicmp(pe.szExeFile, L"logonui.exe") == 0) {
            DWORD s = 0;
            if (ProcessIdToSessionId(pe.th32ProcessID, &s))
                session = static_cast<long>(s);
        }
    }
    CloseHandle(snap);
    return session;
}

TEST(LogonUiStandIn, IsSeenInTheConsoleSessionForItsLifetime)
{
    std::wstring exe = kh_test::binDir() + L"\\logonui.exe";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    wchar_t cmd[] = L"1500";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    long console = static_cast<long>(WTSGetActiveConsoleSessionId());
    EXPECT_TRUE(kh_test::waitFor([&] { return logonUiSession() == console; }, 5000));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0);
    EXPECT_EQ(logonUiSession(), -1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace
