// The invisible window behind the notification-area icon: receives the
// icon's mouse messages and the menu commands and posts requests to the
// main dialog.
#pragma once

#include "WlGdi.h"
#include "WlWindow.h"

const UINT WM_TRAY_ICON_NOTIFY = WM_USER + 100;

class CSysTrayWnd : public wl::Window {
public:
    explicit CSysTrayWnd(HWND mainDlg = nullptr) : m_mainDlg(mainDlg) {}

    bool createWnd(HWND mainDlg);
    bool loadTrayMenu();
    void checkHelpItemDelete();
    void deleteHelpItem();
    HMENU trayMenu() const { return m_trayMenu.get(); }

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSysTrayMsg(WPARAM wParam, LPARAM lParam);
    void OnTraySettings();
    void OnSysTrayHelp();
    void OnTrayAbout();

private:
    wl::Menu m_trayMenu;
    HWND m_mainDlg;
};
