#include "LampwickArgs.h"

#include <windows.h>

#include <vector>

namespace {

bool isFile(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool splitLauncherArgument(const std::wstring& argument, std::wstring* application, std::wstring* parameters)
{
    for (size_t pos = argument.find(L'/'); pos != std::wstring::npos; pos = argument.find(L'/', pos + 1)) {
        if (isFile(argument.substr(0, pos))) {
            *application = argument.substr(0, pos);
            *parameters = argument.substr(pos + 1);
            return true;
        }
    }
    if (isFile(argument)) {
        *application = argument;
        parameters->clear();
        return true;
    }
    return false;
}

unsigned long launchOnWinlogon(const std::wstring& argument, bool useShow, unsigned short show)
{
    std::wstring application, parameters;
    if (!splitLauncherArgument(argument, &application, &parameters))
        return ERROR_FILE_NOT_FOUND;
    wchar_t desktop[] = L"Winsta0\\winlogon";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.lpDesktop = desktop;
    if (useShow) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
    }
    std::vector<wchar_t> cmd(parameters.begin(), parameters.end());
    cmd.push_back(L'\0');
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(application.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    CloseHandle(pi.hThread);
    DWORD code = ERROR_GEN_FAILURE;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
        code = GetLastError();
    CloseHandle(pi.hProcess);
    return code;
}
