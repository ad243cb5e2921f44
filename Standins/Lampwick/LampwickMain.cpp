// Lampwick: starts the program named in its command line on the logon desktop
// with the token it was started with (the service's system token).
#include "LampwickArgs.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The service passes the argument alone as the whole command line.
    STARTUPINFOW own = {};
    own.cb = sizeof own;
    GetStartupInfoW(&own);
    return static_cast<int>(launchOnWinlogon(GetCommandLineW(), (own.dwFlags & STARTF_USESHOWWINDOW) != 0,
                                             own.wShowWindow));
}
