// "logonui.exe" stand-in: while it runs in the console session the service
// takes the logon screen as the work environment. It lives for the number of
// milliseconds in its command line (the first number found), or until ended.
#include <windows.h>

#include <cwchar>
#include <cwctype>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Parse the raw command line: it may or may not start with our own name.
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        p = wcschr(p + 1, L'"');
        p = p ? p + 1 : L"";
    }
    DWORD lifetime = INFINITE;
    for (; *p; ++p) {
        if (iswdigit(*p) && (p == GetCommandLineW() || iswspace(p[-1]))) {
            lifetime = static_cast<DWORD>(wcstoul(p, nullptr, 10));
            break;
        }
    }
    Sleep(lifetime);
    return 0;
}
