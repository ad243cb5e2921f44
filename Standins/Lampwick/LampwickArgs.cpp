/*
 * Splits the launcher argument into a program path and its parameters, then starts that program on
 * the logon desktop and waits for it. splitLauncherArgument accepts the program only when it is a
 * full path in normal form that names an existing file. It refuses the whole argument when any
 * longer "/"-ended prefix resolves to a different existing file. launchOnWinlogon calls it first
 * and returns ERROR_FILE_NOT_FOUND on refusal; otherwise it returns the child's exit code or a
 * system error code.
 */
#include "LampwickArgs.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

bool isFile(const std::wstring& path)
{
    if (path.empty())
        return false;
    // Directories, and paths the system cannot query, both count as not a file.
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring fullPath(const std::wstring& path)
{
    wchar_t out[MAX_PATH * 2] = {};
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, out, nullptr);
    // A result of zero means failure. A result at or above the buffer size is the length the
    // system needed, so an over-long path also yields an empty string.
    if (n == 0 || n >= MAX_PATH * 2)
        return std::wstring();
    std::wstring full(out, n);
    // Trailing backslashes are trimmed so that "C:\dir\" compares equal to "C:\dir"; a drive root
    // such as "C:\" (three characters) is kept.
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    return full;
}

bool normalFullPath(const std::wstring& path)
{
    // The path needs a drive letter, a colon, a backslash and at least one more character, so a
    // bare root is refused; a quote anywhere also refuses it.
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\' || path.find(L'"') != std::wstring::npos)
        return false;
    wchar_t d = path[0];
    if (!((d >= L'a' && d <= L'z') || (d >= L'A' && d <= L'Z')))
        return false;
    // The path counts as normal only when the system's full form of it is the same text apart from
    // case. For "C:\dir\..\a.exe" the full form is "C:\a.exe", so it is refused, and so is a path
    // with "/" or a trailing backslash.
    return _wcsicmp(fullPath(path).c_str(), path.c_str()) == 0;
}

} // namespace

bool splitLauncherArgument(const std::wstring& argument, std::wstring* application, std::wstring* parameters)
{
    size_t cut = argument.find(L'/');
    std::wstring program = argument.substr(0, cut);
    if (!normalFullPath(program) || !isFile(program))
        return false;
    // Any longer prefix that reaches another file ("a.exe/..\\b.exe") makes the split a guess.
    std::wstring self = fullPath(program);
    // With no "/" the loop is skipped. For "C:\a.exe/x/y" it checks "C:\a.exe/x" and then the
    // whole argument; a prefix that resolves to the program itself is allowed.
    for (size_t pos = cut; pos != std::wstring::npos; pos = argument.find(L'/', pos + 1)) {
        size_t next = argument.find(L'/', pos + 1);
        std::wstring prefix = argument.substr(0, next);
        if (isFile(prefix) && _wcsicmp(fullPath(prefix).c_str(), self.c_str()) != 0)
            return false;
    }
    *application = program;
    *parameters = cut == std::wstring::npos ? std::wstring() : argument.substr(cut + 1);
    return true;
}

unsigned long launchOnWinlogon(const std::wstring& argument, bool useShow, unsigned short show)
{
    std::wstring application, parameters;
    if (!splitLauncherArgument(argument, &application, &parameters))
        return ERROR_FILE_NOT_FOUND;
    // lpDesktop takes a writable string, hence a local array rather than a literal.
    wchar_t desktop[] = L"Winsta0\\winlogon";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.lpDesktop = desktop;
    if (useShow) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
    }
    // The command line holds only the parameters, so the child sees no program name in it.
    // CreateProcessW may write into this buffer, so it is a writable copy ending in a terminator.
    std::vector<wchar_t> cmd(parameters.begin(), parameters.end());
    cmd.push_back(L'\0');
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(application.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    // Only the process handle is needed for the wait, so the thread handle is closed at once.
    CloseHandle(pi.hThread);
    DWORD code = ERROR_GEN_FAILURE;
    // If the wait or the exit-code query fails, the system error code is returned in place of the
    // exit code.
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
        code = GetLastError();
    CloseHandle(pi.hProcess);
    return code;
}
