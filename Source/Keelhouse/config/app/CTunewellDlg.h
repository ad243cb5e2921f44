// The main dialog: hidden until the user asks for the configuration screen,
// then the full-screen surface the configuration UI draws on.
#pragma once

#include "CSysTrayWnd.h"
#include "QMRecords.h"
#include "WlDialog.h"
#include "WlGdi.h"

#include <shellapi.h>

#include <string>

class ConfigurationUIBase;
class ControllerBase;

// Private messages, always posted.
const UINT WM_SHOW_QM_UI = WM_USER + 1;
const UINT WM_QM_EXIT = WM_USER + 2;
const UINT WM_HIDE_QM_UI = WM_USER + 3;
// Settings changed the program-wide theme.
const UINT WM_QM_THEME_CHANGED = WM_USER + 4;
// Settings changed "SecurityButtonProgramable".
const UINT WM_QM_SECURITY_CHANGED = WM_USER + 5;
// Sent by the tray as Settings opens: what the screen's settings could not
// tell at their last load is asked again.
const UINT WM_QM_LOAD_SETTINGS = WM_USER + 6;
// The screen was activated under one of its open dialogs.
const UINT WM_QM_FRONT_DIALOG = WM_APP + 1;

const UINT_PTR TIMER_ID_CHECK_QM_SERVICE_EXIT = 1;
const UINT TIMER_PERIOD_CHECK_QM_SERVICE_EXIT = 1000;
// While an exit waits for cancelled dialogs to return.
const UINT_PTR TIMER_ID_EXIT_PENDING = 2;
const UINT TIMER_PERIOD_EXIT_PENDING = 100;
// An exit ends the program within 5 s of the service's stop, whatever is open.
const ULONGLONG EXIT_CANCEL_LIMIT_MS = 3000;
const UINT EXIT_CODE_FORCED = 3;

class CTunewellDlg : public wl::Dialog {
public:
    CTunewellDlg();
    ~CTunewellDlg() override;

    // For tests and the tray: what the dialog holds.
    ConfigurationUIBase* configurationUI() const { return m_configurationUI; }
    const DeviceInfo& deviceInfo() const { return m_deviceInfo; }
    bool isUICreated() const { return m_isUICreated; }
    bool isExiting() const { return m_isExiting; }
    // An exit was asked for while a dialog was open: the dialogs are being
    // cancelled, and the exit follows once they have returned.
    bool isExitPending() const { return m_exitPending; }
    HWND trayWindow() const { return m_wndTrayMsgReceiver.hwnd(); }
    HMENU trayMenu() const { return m_wndTrayMsgReceiver.trayMenu(); }
    ControllerBase* controller() const { return m_controller; }

protected:
    bool onInitDialog() override;
    // Enter and Esc never close the configuration screen.
    void onOK() override {}
    void onCancel() override {}
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool init();
    bool setDialogStyle();
    bool createTrayIcon();
    bool showTrayIcon(HICON icon, bool modify);
    void onTaskbarCreated();
    bool loadDeviceInfo();
    bool loadXmlData();
    void adjustXmlData();
    bool newConfigurationUI();
    bool newController();
    void relateUIAndController();
    bool loadUIData();
    std::wstring getDisplayResolution();
    bool createUI();
    bool initController();
    void showUI();
    int GetDisplayOrientation();
    void hideUI();
    void exitDialog();
    // Every exit but a failed start: at once, or, while a dialog, message box
    // or file dialog of this thread is open, once all of them have been
    // cancelled and returned (the program ends regardless after
    // EXIT_CANCEL_LIMIT_MS).
    void requestExit();
    // A skin file missing at the screen's creation: one message naming it.
    void tellMissingSkinFile();
    // A device configuration file missing, unreadable or cut off: one line
    // in the error log and one message naming it and what is wrong.
    void tellXmlFileProblem();
    void tellDeviceInfoProblem(const wchar_t* problem);
    // The message of a start that cannot go on: PROBLEM (one sentence), FILE
    // and that the program closes.
    void tellStartProblem(const std::wstring& problem, const std::wstring& file);

    void OnPaint();
    void OnTimer(UINT_PTR id);
    LRESULT OnCtlColor(HWND child);
    void OnSysCommand(WPARAM id, LPARAM lParam);

    HICON m_hIcon;
    NOTIFYICONDATAW m_HVSysTrayIcon;
    CSysTrayWnd m_wndTrayMsgReceiver;
    DeviceInfo m_deviceInfo;
    ConfigurationUIBase* m_configurationUI;
    ControllerBase* m_controller;
    bool m_isExiting;
    bool m_exitPending;
    ULONGLONG m_exitDeadline;
    // The modal loops of this thread up to and with our own.
    size_t m_modalBase;
    bool m_isUICreated;
    bool m_isOSGreaterOrEqual24H2;
    // Set by showUI, cleared by hideUI.
    bool m_allowShow;
    // The shell's "TaskbarCreated" broadcast: it restarted without our icon.
    UINT m_taskbarCreatedMessage;
};
