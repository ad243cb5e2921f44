// Recorder: started by tests in place of a configured program. Appends what it
// was started with to a file, then exits with a chosen code after a chosen delay.
//
// Its command line must reach the file untouched, so it takes its orders from
// "<own name>.ini" beside it (section [Recorder]: Output, ExitCode, DelayMs,
// WriteDelayMs); without them it writes "<own name>.rec", waits nothing and
// exits with 0. WriteDelayMs holds the record back that long after the file
// is opened, so that a test can show a reader who only waited for the file.
// A record, UTF-8, one "key=value" per line:
//   begin pid=<pid>
//   commandline=<the raw command line>
//   desktop=<window station>\<desktop the thread runs on>
//   startupdesktop=<lpDesktop it was given>
//   show=<wShowWindow when STARTF_USESHOWWINDOW was given, else "default">
//   session=<session id>
//   start=<system time as FILETIME ticks>
//   end pid=<pid> exitcode=<code>      (written just before it exits)
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring objectName(HANDLE object)
{
    wchar_t name[256] = {};
    DWORD need = 0;
    if (object == nullptr || !GetUserObjectInformationW(object, UOI_NAME, name, sizeof name, &need))
        return L"?";
    return name;
}

void append(const std::wstring& path, const std::string& text, DWORD writeDelayMs = 0)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    if (writeDelayMs > 0)
        Sleep(writeDelayMs);
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring base(exe);
    size_t dot = base.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > base.find_last_of(L'\\'))
        base.resize(dot);
    std::wstring ini = base + L".ini";

    wchar_t output[MAX_PATH] = {};
    GetPrivateProfileStringW(L"Recorder", L"Output", (base + L".rec").c_str(), output, MAX_PATH, ini.c_str());
    UINT exitCode = GetPrivateProfileIntW(L"Recorder", L"ExitCode", 0, ini.c_str());
    UINT delayMs = GetPrivateProfileIntW(L"Recorder", L"DelayMs", 0, ini.c_str());
    UINT writeDelayMs = GetPrivateProfileIntW(L"Recorder", L"WriteDelayMs", 0, ini.c_str());

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::wstring pid = std::to_wstring(GetCurrentProcessId());

    std::wstring record = L"begin pid=" + pid + L"\r\n";
    record += L"commandline=" + std::wstring(GetCommandLineW()) + L"\r\n";
    record += L"desktop=" + objectName(GetProcessWindowStation()) + L"\\" +
              objectName(GetThreadDesktop(GetCurrentThreadId())) + L"\r\n";
    record += L"startupdesktop=" + std::wstring(si.lpDesktop != nullptr ? si.lpDesktop : L"") + L"\r\n";
    record += L"show=" +
              ((si.dwFlags & STARTF_USESHOWWINDOW) ? std::to_wstring(si.wShowWindow) : std::wstring(L"default")) +
              L"\r\n";
    record += L"session=" + std::to_wstring(session) + L"\r\n";
    record += L"start=" + std::to_wstring(ticks) + L"\r\n";
    append(output, utf8(record), writeDelayMs);

    if (delayMs > 0)
        Sleep(delayMs);
    append(output, utf8(L"end pid=" + pid + L" exitcode=" + std::to_wstring(exitCode) + L"\r\n"));
    return static_cast<int>(exitCode);
}
