// The invisible window behind the notification-area icon: receives the
// icon's mouse messages and the menu commands and posts requests to the
// main dialog.
#pragma once

#include "WlGdi.h"
#include "WlWindow.h"

const UINT WM_TRAY_ICON_NOTIFY = WM_USER + 100;

// While a dialog or message box of this thread is open past its first BASE
// modal loops, a request for another one brings the innermost open one to
// the front instead: never two at once, so an older dialog cannot write over
// what a newer one stored. REQUEST names the asker in the log. False when
// none is open.
bool frontOpenDialog(size_t base, const wchar_t* request);

class CSysTrayWnd : public wl::Window {
public:
    explicit CSysTrayWnd(HWND mainDlg = nullptr) : m_mainDlg(mainDlg), m_modalBase(1) {}

    // MODALBASE: the modal loops of this thread up to and with the main
    // dialog's; the ones past it are the dialogs the tray must not double.
    bool createWnd(HWND mainDlg, size_t modalBase);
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
    size_t m_modalBase;
};
