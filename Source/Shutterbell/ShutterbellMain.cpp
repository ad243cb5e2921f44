// Shutterbell.exe: triggers the running camera application. Arguments are ignored.
#include "ShutterbellRun.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return shutterbellMain();
}
