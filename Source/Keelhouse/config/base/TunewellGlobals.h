// Process-wide values of the configuration program.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <string>

// The program's folder without the trailing backslash.
extern std::wstring gExeFolderPath;
// The service's ready event, opened for waiting only; kept until the end.
extern HANDLE gServiceReadyEvent;
// How many more non-client paints hide the main dialog at start.
extern int gNcPaintHideCount;
// The program-wide settings, filled by the controller; themeMode 1 is light.
extern QMSettings gQMSettings;

extern const wchar_t* const KEELHOUSE_READY_EVENT_NAME;
extern const wchar_t* const TUNEWELL_RUN_ONCE_MUTEX_NAME;

// Sets gExeFolderPath from the module file name (stays empty on failure).
void setExeFolderPath();

// The device identity the service wrote, from the local-machine hive. The
// record is cleared first; the first value that cannot be read leaves it and
// the later ones empty.
bool readDeviceInfoFromReg(DeviceInfo& info);

// The first skin file (tile picture, scroll-bar bitmap) that could not be
// loaded: the screen cannot be made without it, and the user is told which.
extern std::wstring gMissingSkinFile;
