// Stand-in for the maker's driver installer: "/install" leaves a note beside
// the program (so a caller can see that it ran and from where) and ends with 0.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain()
{
    // Started with a parameters-only command line: read it raw.
    std::wstring line = GetCommandLineW();
    if (line.find(L"/install") == std::wstring::npos)
        return 1;
    wchar_t self[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 2;
    std::wstring note(self);
    note = note.substr(0, note.find_last_of(L'\\') + 1) + L"Tollbridge.installed";
    HANDLE h = CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 3;
    const char text[] = "/install\r\n";
    DWORD put = 0;
    WriteFile(h, text, sizeof text - 1, &put, nullptr);
    CloseHandle(h);
    return 0;
}
