// Entry of Romwright64.dll: everything lives in the romwright library.
#include "RomwrightApi.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        RomwrightAttach(instance);
    else if (reason == DLL_PROCESS_DETACH)
        RomwrightDetach(reserved != nullptr);
    return TRUE;
}
