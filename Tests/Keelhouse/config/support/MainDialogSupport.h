// What the main dialog finds at its start in a test program: the service's
// values, a configuration file, the ready event it waits on; and its tray icon.
#pragma once

#include "CQMXml.h"
#include "TunewellGlobals.h"

#include "ConfigTestSupport.h"
#include "TestSupport.h"

#include <windows.h>

#include <shellapi.h>

namespace cfg_test {

// Opens the service's ready event into the global the dialog waits on.
inline void openReadyEvent()
{
    gServiceReadyEvent = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Keelhouse_Ready_Event___");
}

inline void closeReadyEvent()
{
    if (gServiceReadyEvent)
        CloseHandle(gServiceReadyEvent);
    gServiceReadyEvent = nullptr;
}

// Device "M1" with the switch detected, its one-style configuration file in
// DIR, the ready event open and the skin beside the test program.
inline bool installMainDialogProduct(const kh_test::ScratchDir& dir)
{
    if (!writeServiceValues(L"M1", true) ||
        !kh_test::writeFileBytes(dir.file(L"Quillmark.xml"), quillmarkXml("M1", {"1920x1080"})))
        return false;
    CQMXml::getInstance().m_installPath = dir.path();
    openReadyEvent();
    setExeFolderPath();
    return true;
}

// Whether the dialog's tray icon (id 1 of TRAY) is there: only an icon that
// exists can be modified.
inline bool trayIconExists(HWND tray)
{
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = tray;
    nid.uID = 1;
    nid.uFlags = NIF_TIP;
    lstrcpyW(nid.szTip, L"Quillmark");
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

} // namespace cfg_test
