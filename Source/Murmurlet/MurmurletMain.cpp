// Murmurlet.exe: shows a message box in the console user's session.
#include "MurmurletRun.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The narrow command line: the texts travel in the ANSI code page. The
    // service passes the four tokens alone, so the first one is the mode.
    return murmurletMain(splitCommandLine(GetCommandLineA()));
}
