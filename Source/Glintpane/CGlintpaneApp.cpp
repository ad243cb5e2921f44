#include "CGlintpaneApp.h"

#include "CGlintpaneDlg.h"
#include "GlintpaneState.h"

#include <commctrl.h>

CGlintpaneApp::CGlintpaneApp() : m_onceMutex(nullptr)
{
    // A restart carries none of the switches, so it ends at once.
    RegisterApplicationRestart(nullptr, 0);
}

CGlintpaneApp::~CGlintpaneApp()
{
    if (m_onceMutex != nullptr)
        CloseHandle(m_onceMutex);
}

bool CGlintpaneApp::initInstance()
{
    if (!parseCommandLine(GetCommandLineW()))
        return false;

    // The handle stays open while this box lives: the name marks it.
    m_onceMutex = CreateMutexW(nullptr, TRUE, GLINTPANE_MUTEX_NAME);
    DWORD error = GetLastError();
    if (m_onceMutex != nullptr)
        ReleaseMutex(m_onceMutex);
    if (error == ERROR_ALREADY_EXISTS) {
        HWND shown = FindWindowW(nullptr, GLINTPANE_WINDOW_TITLE);
        if (shown != nullptr)
            PostMessageW(shown, WM_UPDATE_TOUCH_STATE, static_cast<WPARAM>(g_controlMode), g_stateOn ? 1 : 0);
        return false;
    }

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CGlintpaneDlg dlg;
    dlg.doModal(nullptr);
    return false;
}
