/*
 * Hidden popup window behind the notification-area icon: it receives the icon's callback message
 * and the popup menu's commands, and turns them into requests to the main dialog or into its own
 * dialogs. A left click posts a show request, a right click opens submenu 0 of the loaded menu,
 * and the menu commands are dispatched in windowProc. Settings and About first go through
 * frontOpenDialog with the modal base set in createWnd, so a second request brings the open dialog
 * forward instead of stacking another. Every request to the main dialog goes to the handle stored
 * in createWnd.
 */
#include "CSysTrayWnd.h"

#include "CAboutDlg1.h"
#include "CDialogSettings.h"
#include "CHVLog.h"
#include "QMVersion.h"
#include "CTunewellDlg.h"
#include "TunewellGlobals.h"
#include "resource.h"
#include "WlModal.h"

#include <shellapi.h>

bool frontOpenDialog(size_t base, const wchar_t* request)
{
    // At most BASE loops open means only the main dialog's own loops run, so the caller may open
    // its dialog; e.g. with base 1, one open loop returns false and two bring the innermost window
    // forward.
    if (wl::openModalLoops() <= base)
        return false;
    HWND open = wl::innermostModalWindow(base);
    // A loop past the base whose window cannot be found still counts as open, so nothing new is
    // stacked on it.
    if (!open) {
        gLog.log(L"%s a dialog is open whose window was not seen, nothing more opened", request);
        return true;
    }
    // Used only for the log; zero-filled, so a failed GetWindowTextW logs an empty caption, and
    // longer captions are cut at 63 characters.
    wchar_t caption[64] = {};
    GetWindowTextW(open, caption, 64);
    // The result stays true even when the foreground change is refused, since a dialog is open
    // either way.
    if (SetForegroundWindow(open))
        gLog.log(L"%s \"%s\" is open, brought to the front", request, caption);
    else
        gLog.log(L"%s \"%s\" is open, SetForegroundWindow fail, GetLastError=%d", request, caption, GetLastError());
    return true;
}

bool CSysTrayWnd::createWnd(HWND mainDlg, size_t modalBase)
{
    m_mainDlg = mainDlg;
    m_modalBase = modalBase;
    // Zero-sized, unparented and never shown: its handle is only the target that the icon data
    // names for callbacks and that TrackPopupMenu sends commands to.
    return create(0, L"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0);
}

bool CSysTrayWnd::loadTrayMenu()
{
    if (!m_trayMenu.load(IDR_SYSTRAY_MENU)) {
        gLog.log(L"CSysTrayWnd::loadTrayMenu, m_trayMenu.LoadMenu fail");
        return false;
    }
    return true;
}

void CSysTrayWnd::checkHelpItemDelete()
{
    // Only the generic version loses Help; the removal is made on submenu 0 itself, so every later
    // right click shows the pruned menu.
    if (QMVersionUtil::isGenericVersion()) {
        gLog.log(L"CSysTrayWnd::checkHelpItemDelete, need to delete Help item");
        deleteHelpItem();
    } else {
        gLog.log(L"CSysTrayWnd::checkHelpItemDelete, do not need to delete Help item");
    }
}

void CSysTrayWnd::deleteHelpItem()
{
    HMENU popup = m_trayMenu.subMenu(0);
    if (!popup) {
        gLog.log(L"CSysTrayWnd::deleteHelpItem, m_trayMenu.GetSubMenu(0) fail");
        return;
    }
    if (DeleteMenu(popup, ID_SYSTRAY_HELP, MF_BYCOMMAND))
        gLog.log(L"CSysTrayWnd::deleteHelpItem pSubMenu->DeleteMenu success");
    else
        gLog.log(L"CSysTrayWnd::deleteHelpItem pSubMenu->DeleteMenu fail");
}

LRESULT CSysTrayWnd::OnSysTrayMsg(WPARAM, LPARAM lParam)
{
    // The icon data sets no newer notify version, so lParam carries the plain mouse message; the
    // show request is posted so this callback returns before showUI runs.
    if (lParam == WM_LBUTTONDOWN) {
        gLog.log(L"CSysTrayWnd::OnSysTrayMsg WM_LBUTTONDOWN PostMessage WM_SHOW_QM_UI");
        PostMessageW(m_mainDlg, WM_SHOW_QM_UI, 0, 0);
    } else if (lParam == WM_RBUTTONUP) {
        POINT pt = {};
        GetCursorPos(&pt);
        HMENU popup = m_trayMenu.subMenu(0);
        if (!popup) {
            gLog.log(L"CSysTrayWnd::OnSysTrayMsg m_trayMenu.GetSubMenu(0) fail");
            return 0;
        }
        // The receiver must be foreground for the popup menu to close when the user clicks
        // elsewhere; the chosen command comes back as WM_COMMAND to this window.
        SetForegroundWindow(m_hwnd);
        TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, pt.x, pt.y, 0, m_hwnd, nullptr);
    }
    return 0;
}

// Owned by the screen, so never behind it when the screen is shown.
void CSysTrayWnd::OnTraySettings()
{
    // One dialog at a time: when Settings, About or a message box is already open, it is brought
    // to the front and nothing more is opened.
    if (frontOpenDialog(m_modalBase, L"CSysTrayWnd::OnTraySettings"))
        return;
    // A Security default the service was writing at the last load may read
    // whole by now.
    SendMessageW(m_mainDlg, WM_QM_LOAD_SETTINGS, 0, 0);
    // Values taken before the modal loop and compared after it returns, so the main dialog is only
    // told about a setting that actually changed.
    DWORD theme = gQMSettings.themeMode, security = gQMSettings.securityButtonProgramable;
    CDialogSettings settings;
    settings.doModal(m_mainDlg);
    if (gQMSettings.themeMode != theme && !PostMessageW(m_mainDlg, WM_QM_THEME_CHANGED, 0, 0))
        gLog.log(L"CSysTrayWnd::OnTraySettings PostMessage WM_QM_THEME_CHANGED fail, GetLastError=%d", GetLastError());
    if (gQMSettings.securityButtonProgramable != security && !PostMessageW(m_mainDlg, WM_QM_SECURITY_CHANGED, 0, 0))
        gLog.log(L"CSysTrayWnd::OnTraySettings PostMessage WM_QM_SECURITY_CHANGED fail, GetLastError=%d",
                 GetLastError());
}

void CSysTrayWnd::OnSysTrayHelp()
{
    // The viewer path is built from the executable's folder, which the application sets at
    // start-up.
    std::wstring viewer = gExeFolderPath + L"\\help\\Pagelark.exe";
    HINSTANCE result = ShellExecuteW(nullptr, L"open", viewer.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
    // ShellExecuteW signals failure with a value of 32 or less.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        gLog.log(L"CSysTrayWnd::OnSysTrayHelp ShellExecute fail, GetLastError:%d", GetLastError());
}

void CSysTrayWnd::OnTrayAbout()
{
    if (frontOpenDialog(m_modalBase, L"CSysTrayWnd::OnTrayAbout"))
        return;
    CAboutDlg1 about;
    about.doModal(m_mainDlg);
}

LRESULT CSysTrayWnd::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TRAY_ICON_NOTIFY)
        return OnSysTrayMsg(wParam, lParam);
    // A high word of 0 marks a menu command; any other ID or message falls through to the base
    // window procedure.
    if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
        switch (LOWORD(wParam)) {
        case ID_SYSTRAY_EXIT:
            // Posted, not handled here: the main dialog's requestExit first cancels any dialog the
            // tray opened.
            PostMessageW(m_mainDlg, WM_QM_EXIT, 0, 0);
            return 0;
        case ID_SYSTRAY_SETTINGS:
            OnTraySettings();
            return 0;
        case ID_SYSTRAY_HELP:
            OnSysTrayHelp();
            return 0;
        case ID_SYSTRAY_ABOUT:
            OnTrayAbout();
            return 0;
        default:
            break;
        }
    }
    return wl::Window::windowProc(msg, wParam, lParam);
}
