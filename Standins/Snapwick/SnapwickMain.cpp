// Snapwick.exe stand-in.
//   Snapwick.exe /record FILE
// Creates the camera event (as the real application would, before any
// trigger), appends "ready" to FILE, then "event" each time the event is
// set, resetting it after each. Runs until it is ended.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <string>

namespace {

void record(const std::wstring& file, const char* line)
{
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string text = std::string(line) + "\n";
    DWORD put = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
    CloseHandle(h);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::wstring file;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 0; argv != nullptr && i + 1 < argc; ++i)
        if (lstrcmpiW(argv[i], L"/record") == 0)
            file = argv[i + 1];
    if (argv != nullptr)
        LocalFree(argv);
    if (file.empty())
        return 2;

    // System: full access; interactive users: wait, set and reset.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;0x100002;;;IU)", SDDL_REVISION_1,
                                                              &sd, nullptr))
        return 3;
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    HANDLE event = CreateEventW(&sa, TRUE, FALSE, L"Global\\HVNICameraButtonEvent");
    LocalFree(sd);
    if (event == nullptr)
        return 4;
    record(file, "ready");
    while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        record(file, "event");
        ResetEvent(event);
    }
    CloseHandle(event);
    return 0;
}
