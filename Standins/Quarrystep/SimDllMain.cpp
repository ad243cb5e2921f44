// Entry of the simulated machine's Romwright64.dll: the same library, with the
// helper driver and the firmware table served by the stand-ins.
#include "QuarrystepDevice.h"
#include "RomwrightApi.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InstallSimulatedDevice(instance);
        RomwrightAttach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        RomwrightDetach(reserved != nullptr);
    }
    return TRUE;
}
