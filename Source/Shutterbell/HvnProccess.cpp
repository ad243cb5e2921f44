/*
 * Wraps process creation and Toolhelp process lookups for the camera trigger. create copies the
 * command line into a writable buffer, because CreateProcessW may modify it, then starts the
 * program hidden and blocks until it ends. The two lookups scan a snapshot taken at call time, so
 * a process that starts or ends afterwards is not seen. Snapshot closes its handle on every return
 * path.
 */
#include "HvnProccess.h"

#include "CHVLog.h"

#include <tlhelp32.h>

#include <cwchar>

namespace {
struct Snapshot {
    HANDLE h;
    explicit Snapshot(DWORD flags) : h(CreateToolhelp32Snapshot(flags, 0)) {}
    ~Snapshot()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
} // namespace

bool HvnProccess::create(const wchar_t* application, const wchar_t* commandLine, DWORD* exitCode)
{
    wchar_t cmd[260] = {};
    // The 260 limit includes the terminating null, so at most 259 characters fit. A null command
    // line is rejected the same way.
    if (commandLine == nullptr || wcslen(commandLine) >= 260) {
        gLog.log(L"HvnProccess::create command line too long");
        return false;
    }
    wcscpy(cmd, commandLine);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // Handles are not inherited, and APPLICATION is used as given, so no search path is involved.
    if (!CreateProcessW(application, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        gLog.log(L"HvnProccess::create CreateProcess fail GetLastError=%d", (int)GetLastError());
        return false;
    }
    // INFINITE: the call returns only once the child has ended.
    DWORD ret = WaitForSingleObject(pi.hProcess, INFINITE);
    bool ok = ret == WAIT_OBJECT_0;
    if (!ok)
        gLog.log(L"HvnProccess::create WaitForSingleObject fail dwRet=%x", (unsigned)ret);
    DWORD code = 0;
    if (ok && !GetExitCodeProcess(pi.hProcess, &code)) {
        gLog.log(L"HvnProccess::create GetExitCodeProcess fail GetLastError=%d", (int)GetLastError());
        ok = false;
    }
    // EXITCODE is written even on failure; when the wait itself failed it receives 0.
    if (exitCode != nullptr)
        *exitCode = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok;
}

bool HvnProccess::findProcessByName(const wchar_t* name)
{
    // Only the process entries of this snapshot are read.
    Snapshot snap(TH32CS_SNAPALL);
    if (snap.h == INVALID_HANDLE_VALUE) {
        gLog.log(L"HvnProccess::findProcessByName CreateToolhelp32Snapshot fail, GetLastError=%d", (int)GetLastError());
        return false;
    }
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    // szExeFile holds the executable's file name, so "windowscamera.exe" matches a process listed
    // as "WindowsCamera.exe".
    for (BOOL more = Process32FirstW(snap.h, &pe); more; more = Process32NextW(snap.h, &pe))
        if (_wcsicmp(pe.szExeFile, name) == 0)
            return true;
    return false;
}

bool HvnProccess::processHasName(DWORD pid, const wchar_t* name)
{
    Snapshot snap(TH32CS_SNAPPROCESS);
    if (snap.h == INVALID_HANDLE_VALUE) {
        gLog.log(L"HvnProccess::processHasName CreateToolhelp32Snapshot fail, GetLastError=%d", (int)GetLastError());
        return false;
    }
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap.h, &pe); more; more = Process32NextW(snap.h, &pe))
        if (pe.th32ProcessID == pid)
            return _wcsicmp(pe.szExeFile, name) == 0;
    return false;
}
