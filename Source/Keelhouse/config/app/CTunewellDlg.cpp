/*
 * Hidden main dialog of the configuration program: it owns the tray icon and its receiver window,
 * builds the model's configuration screen and controller from the device information and the XML
 * file, and shows or hides that full-screen UI on request. Start-up runs onInitDialog, then init
 * (style, tray, device information, XML, factories, service link, service-watch timer), then
 * loadUIData, createUI and initController; if the current resolution cannot be loaded, creation is
 * left to the first showUI. Exit requests from the tray, the service timer and showUI go through
 * requestExit, which cancels the modal loops opened past m_modalBase before exitDialog deletes
 * everything. m_allowShow, gNcPaintHideCount and the WM_WINDOWPOSCHANGING handler keep the window
 * hidden until the user asks for it.
 */
#include "CTunewellDlg.h"

#include "CAboutDlg.h"
#include "WlModal.h"

#include "CCommunicateKeelhouse.h"
#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIFactory.h"
#include "ControllerFactory.h"
#include "DisplayOrientation.h"
#include "LayerBackground.h"
#include "QMReg.h"
#include "QMVersion.h"
#include "SmartChangeQmXmlData.h"
#include "TunewellGlobals.h"
#include "resource.h"

// m_modalBase 1 is replaced in onInitDialog; the TaskbarCreated message ID is what a restarted
// shell broadcasts, and 0 if registration failed.
CTunewellDlg::CTunewellDlg()
    : wl::Dialog(IDD_TUNEWELL_DIALOG), m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_HVSysTrayIcon(), m_deviceInfo(), m_configurationUI(nullptr), m_controller(nullptr), m_isExiting(false),
      m_exitPending(false), m_exitDeadline(0), m_modalBase(1), m_isUICreated(false), m_isOSGreaterOrEqual24H2(false),
      m_allowShow(false),
      m_taskbarCreatedMessage(RegisterWindowMessageW(L"TaskbarCreated"))
{
}

CTunewellDlg::~CTunewellDlg()
{
    // After exitDialog both pointers are null and uFlags is 0, so nothing is deleted or removed
    // twice here.
    delete m_controller;
    delete m_configurationUI;
    if (m_HVSysTrayIcon.uFlags)
        Shell_NotifyIconW(NIM_DELETE, &m_HVSysTrayIcon);
}

bool CTunewellDlg::onInitDialog()
{
    // Our own loop is open now: the loops past it are the ones an exit cancels.
    m_modalBase = wl::openModalLoops();
    // The About item is appended only when its string loads; its command is handled in windowProc
    // through OnSysCommand.
    HMENU sysMenu = GetSystemMenu(m_hwnd, FALSE);
    wchar_t about[128] = {};
    if (sysMenu && LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
        AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sysMenu, MF_STRING, IDM_ABOUTBOX, about);
    }
    SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Init failures exit directly, since no loop past the dialog's own is open yet.
    if (!init()) {
        gLog.log(L"CTunewellDlg::OnInitDialog init fail and exit");
        exitDialog();
        return false;
    }
    if (!loadUIData()) {
        // The icon stays; the first showUI at a supported resolution creates the UI.
        gLog.log(L"CTunewellDlg::OnInitDialog createUI fail, may be not support current resolution");
        return true;
    }
    // Reached only after the UI data loaded, so a failure here is reported as the missing skin
    // file, if one was recorded, in a modal box before exiting.
    if (!createUI()) {
        gLog.log(L"CTunewellDlg::OnInitDialog createUI fail and exit");
        tellMissingSkinFile();
        exitDialog();
        return false;
    }
    if (!initController()) {
        gLog.log(L"CTunewellDlg::OnInitDialog initController fail and exit");
        exitDialog();
        return false;
    }
    return true;
}

bool CTunewellDlg::init()
{
    SetWindowTextW(m_hwnd, L"Quillmark");
    // This flag chooses the window style here and the cursor move in showUI.
    m_isOSGreaterOrEqual24H2 = gIsOSGreaterOrEqual24H2();
    gLog.log(L"CTunewellDlg::setDialogStyle, m_isOSGreaterOrEqual24H2:%d", m_isOSGreaterOrEqual24H2);
    if (!setDialogStyle()) {
        gLog.log(L"CTunewellDlg::init setDialogStyle fail");
        return false;
    }
    // Must follow the m_modalBase assignment in onInitDialog: the receiver keeps its own copy of
    // the base.
    if (!createTrayIcon()) {
        gLog.log(L"CTunewellDlg::init createTrayIcon fail");
        return false;
    }
    if (!loadDeviceInfo()) {
        gLog.log(L"CTunewellDlg::init loadDeviceInfo fail");
        return false;
    }
    // The XML load reads m_deviceInfo, and both factories use its model name, so loadDeviceInfo
    // must come first.
    if (!loadXmlData()) {
        gLog.log(L"CTunewellDlg::init loadXmlData fail");
        return false;
    }
    adjustXmlData();
    if (!newConfigurationUI()) {
        gLog.log(L"CTunewellDlg::init newConfigurationUI fail");
        return false;
    }
    if (!newController()) {
        gLog.log(L"CTunewellDlg::init newController fail");
        return false;
    }
    relateUIAndController();
    if (!CCommunicateKeelhouse::getInstance().init()) {
        gLog.log(L"CTunewellDlg::init CCommunicateKeelhouse::getInstance().init fail");
        return false;
    }
    // The timer drives OnTimer's watch on the service's ready event.
    if (!setTimer(TIMER_ID_CHECK_QM_SERVICE_EXIT, TIMER_PERIOD_CHECK_QM_SERVICE_EXIT)) {
        gLog.log(L"CTunewellDlg::init SetTimer fail, GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

bool CTunewellDlg::setDialogStyle()
{
    if (m_isOSGreaterOrEqual24H2)
        return true;
    // Before 24H2: no taskbar button, and above everything else.
    SetLastError(0);
    LONG_PTR ex = GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE);
    LONG_PTR changed = (ex & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    // SetWindowLongPtrW returns the previous style, which may itself be 0; the cleared last error
    // tells such a return from a real failure.
    if (SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, changed) == 0 && GetLastError() != 0) {
        gLog.log(L"CTunewellDlg::setDialogStyle ModifyStyleEx fail, GetLastError=%d", GetLastError());
        return false;
    }
    if (!SetWindowPos(m_hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) {
        gLog.log(L"CTunewellDlg::setDialogStyle SetWindowPos fail, GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

bool CTunewellDlg::createTrayIcon()
{
    // The menu is loaded and pruned only for a created window; a failed menu load does not stop
    // start-up.
    bool created = m_wndTrayMsgReceiver.createWnd(m_hwnd, m_modalBase);
    if (created && m_wndTrayMsgReceiver.loadTrayMenu())
        m_wndTrayMsgReceiver.checkHelpItemDelete();
    if (!created) {
        gLog.log(L"CTunewellDlg::createTrayIcon m_wndTrayMsgReceiver.CreateWnd fail");
        return false;
    }
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (!icon) {
        gLog.log(L"CTunewellDlg::createTrayIcon AfxGetApp()->LoadIcon fail, GetLastError=%d", GetLastError());
        return false;
    }
    if (!m_wndTrayMsgReceiver.hwnd()) {
        gLog.log(L"CTunewellDlg::createTrayIcon m_HVSysTrayIcon.CreateIcon fail");
        return false;
    }
    // uFlags is still 0 from construction on the first call, so the icon is added, not modified.
    if (!showTrayIcon(icon, m_HVSysTrayIcon.uFlags != 0)) {
        gLog.log(L"CTunewellDlg::createTrayIcon m_HVSysTrayIcon.ShowIcon fail");
        return false;
    }
    return true;
}

bool CTunewellDlg::showTrayIcon(HICON icon, bool modify)
{
    // The whole structure is rebuilt each time; the receiver's handle with ID 1 names the icon for
    // later NIM_MODIFY and NIM_DELETE calls, and the tip is cut to the buffer's size.
    m_HVSysTrayIcon = NOTIFYICONDATAW();
    m_HVSysTrayIcon.cbSize = sizeof m_HVSysTrayIcon;
    m_HVSysTrayIcon.hWnd = m_wndTrayMsgReceiver.hwnd();
    m_HVSysTrayIcon.uID = 1;
    m_HVSysTrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_HVSysTrayIcon.uCallbackMessage = WM_TRAY_ICON_NOTIFY;
    m_HVSysTrayIcon.hIcon = icon;
    lstrcpynW(m_HVSysTrayIcon.szTip, L"Quillmark", ARRAYSIZE(m_HVSysTrayIcon.szTip));
    if (!Shell_NotifyIconW(modify ? NIM_MODIFY : NIM_ADD, &m_HVSysTrayIcon)) {
        // A zero uFlags marks the icon as not added, so exitDialog and the destructor do not try
        // to delete it.
        m_HVSysTrayIcon.uFlags = 0;
        return false;
    }
    return true;
}

// A restarted shell has lost every icon: add ours again, or the program
// would run on with no way in.
void CTunewellDlg::onTaskbarCreated()
{
    if (m_isExiting || !m_wndTrayMsgReceiver.hwnd())
        return;
    // hIcon survives a failed add (only uFlags is cleared), so the icon used last time is reused.
    HICON icon = m_HVSysTrayIcon.hIcon ? m_HVSysTrayIcon.hIcon
                                       : LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (showTrayIcon(icon, false))
        gLog.log(L"CTunewellDlg::onTaskbarCreated tray icon added again");
    else
        gLog.log(L"CTunewellDlg::onTaskbarCreated Shell_NotifyIcon fail, GetLastError=%d", GetLastError());
}

bool CTunewellDlg::loadDeviceInfo()
{
    // The user is shown the registry key in a modal box before init fails.
    if (!readDeviceInfoFromReg(m_deviceInfo)) {
        gLog.log(L"CTunewellDlg::loadDeviceInfo m_deviceInfo.readFromReg fail");
        tellDeviceInfoProblem(L"the device information that the service records at its start cannot be read");
        return false;
    }
    gLog.log(L"CTunewellDlg::loadDeviceInfo modelName=%s boardVersion=%s biosVersion=%s ecVersion=%s",
             m_deviceInfo.modelName, m_deviceInfo.boardVersion, m_deviceInfo.biosVersion, m_deviceInfo.ecVersion);
    return true;
}

bool CTunewellDlg::loadXmlData()
{
    if (!CQMXml::getInstance().load(&m_deviceInfo)) {
        gLog.log(L"CTunewellDlg::loadXmlData CQMXml::getInstance().load fail");
        tellXmlFileProblem();
        return false;
    }
    return true;
}

void CTunewellDlg::adjustXmlData()
{
    // The same adjustments as the service, from what it detected at its start.
    SmartChangeQmXmlData smart(&CQMXml::getInstance());
    smart.adjustForDetectedFunctions();
}

bool CTunewellDlg::newConfigurationUI()
{
    // The model name picks the UI class; a null result for an unsupported model ends start-up.
    m_configurationUI = ConfigurationUIFactory::create(m_deviceInfo.modelName, m_hwnd);
    if (!m_configurationUI) {
        gLog.log(L"CTunewellDlg::newConfigurationUI configurationUIFactory.create fail");
        return false;
    }
    return true;
}

bool CTunewellDlg::newController()
{
    m_controller = ControllerFactory::create(m_deviceInfo.modelName);
    if (!m_controller) {
        gLog.log(L"CTunewellDlg::newController controllerFactory.create fail");
        return false;
    }
    return true;
}

void CTunewellDlg::relateUIAndController()
{
    // A two-way link between objects that both stay owned by the dialog and are deleted in
    // exitDialog or the destructor.
    m_configurationUI->setController(m_controller);
    m_controller->setConfigurationUI(m_configurationUI);
}

std::wstring CTunewellDlg::getDisplayResolution()
{
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    // On failure an empty string goes to loadData.
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        gLog.log(L"CTunewellDlg::getDisplayResolution EnumDisplaySettings fail, GetLastError:%d", GetLastError());
        return std::wstring();
    }
    // Built from the current mode's pixel width and height; the UI data is looked up per
    // resolution.
    return formatScreenResolution(static_cast<long>(mode.dmPelsWidth), static_cast<long>(mode.dmPelsHeight));
}

bool CTunewellDlg::loadUIData()
{
    // Also run on every showUI, so a resolution change is picked up at the next show.
    if (!m_configurationUI || !m_configurationUI->loadData(getDisplayResolution())) {
        gLog.log(L"CTunewellDlg::loadUIData m_configurationUI->loadData fail");
        return false;
    }
    return true;
}

bool CTunewellDlg::createUI()
{
    if (!m_configurationUI) {
        gLog.log(L"CTunewellDlg::createUI fail, NULL == m_configurationUI");
        return false;
    }
    if (!m_configurationUI->create()) {
        gLog.log(L"CTunewellDlg::createUI m_configurationUI->create fail");
        return false;
    }
    // This flag gates destroy in exitDialog, the lazy creation in showUI and the theme and
    // security handlers.
    m_isUICreated = true;
    return true;
}

bool CTunewellDlg::initController()
{
    if (!m_controller) {
        gLog.log(L"CTunewellDlg::initController fail, NULL == m_controller");
        return false;
    }
    if (!m_controller->init()) {
        gLog.log(L"CTunewellDlg::initController m_controller->init fail");
        return false;
    }
    return true;
}

void CTunewellDlg::showUI()
{
    // Nothing is shown once exitDialog has started deleting the UI and controller.
    if (m_isExiting)
        return;
    if (!loadUIData()) {
        gLog.log(L"CTunewellDlg::showUI do not support the current resolution.");
        // One box at a time: another click brings the open one back.
        if (frontOpenDialog(m_modalBase, L"CTunewellDlg::showUI"))
            return;
        wl::messageBox(m_hwnd, L"Quillmark configuration UI can not support the current resolution.", L"Tunewell",
                       MB_OK);
        return;
    }
    // Not while a start-up message box is open: its caller still holds the
    // screen's creation.
    if (!m_isUICreated && frontOpenDialog(m_modalBase, L"CTunewellDlg::showUI"))
        return;
    // Creation deferred from start-up happens here; a failure goes through requestExit, since a
    // tray dialog may still be open.
    if (!m_isUICreated && (!createUI() || !initController())) {
        gLog.log(L"CTunewellDlg::showUI createUI(do not create on init dlg) fail and exit");
        tellMissingSkinFile();
        requestExit();
        return;
    }
    // Shown again while shown (a turned display, the icon clicked): the
    // choices on the screen are not yet stored, and a dialog open over it
    // applies its result to the button and function it was opened for; only
    // a hidden screen reloads the assignments.
    const bool shownAlready = m_allowShow && IsWindowVisible(m_hwnd);
    const bool dialogOpen = wl::openModalLoops() > m_modalBase;
    // The start-up hiding is over once the user asked for the screen.
    gNcPaintHideCount = 0;
    m_allowShow = true;
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // Not activated under an open dialog: see below.
    SetWindowPos(m_hwnd, nullptr, 0, 0, cx, cy, SWP_NOZORDER | (dialogOpen ? SWP_NOACTIVATE : 0));
    if (!shownAlready)
        m_controller->refresh();
    else if (!dialogOpen)
        m_controller->refreshKeepingChoices();
    else
        gLog.log(L"CTunewellDlg::showUI a dialog is open, the screen's choices kept as they are");
    // The orientation is -1 when the query fails.
    m_configurationUI->show(GetDisplayOrientation());
    // From 24H2 on, the cursor is moved to mid-height of the screen, with its x kept.
    if (m_isOSGreaterOrEqual24H2) {
        POINT pt = {};
        GetCursorPos(&pt);
        SetCursorPos(pt.x, cy / 2);
    }
    HWND outermost = dialogOpen ? wl::outermostModalWindow(m_modalBase) : nullptr;
    if (outermost) {
        // A dialog still open (Settings from the tray, an editor's, a
        // question over either) stays in front: the screen comes up under
        // the outermost one without being activated, since an activated
        // screen is raised over its dialogs some time later. A hidden screen
        // is also minimized (hideUI): restored first, still not activated.
        if (IsIconic(m_hwnd))
            ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
        if (!SetWindowPos(m_hwnd, outermost, 0, 0, cx, cy, SWP_SHOWWINDOW | SWP_NOACTIVATE))
            gLog.log(L"CTunewellDlg::showUI SetWindowPos under the open dialog fail, GetLastError=%d", GetLastError());
        // Keyboard input goes to the innermost dialog, which the screen now lies under.
        if (HWND open = wl::innermostModalWindow(m_modalBase))
            SetForegroundWindow(open);
    } else {
        // Maximized, then shown and brought forward, since no dialog needs to stay on top.
        ShowWindow(m_hwnd, SW_SHOWMAXIMIZED);
        ShowWindow(m_hwnd, SW_SHOW);
        SetForegroundWindow(m_hwnd);
    }
    // The whole client is repainted; the erase is left to OnPaint, as WM_ERASEBKGND does nothing.
    InvalidateRect(m_hwnd, nullptr, TRUE);
    gLog.log(L"CTunewellDlg::showUI");
}

int CTunewellDlg::GetDisplayOrientation()
{
    DWORD orientation = 0;
    if (!queryDisplayOrientation(orientation)) {
        gLog.log(L"CTunewellDlg::GetDisplayOrientation fail");
        return -1;
    }
    gLog.log(L"CTunewellDlg::GetDisplayOrientation success DisplayOrientation=%d", orientation);
    int reported = static_cast<int>(orientation);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // The reported orientation is corrected when it does not fit the screen's width and height;
    // the corrected one is returned.
    int layout = layoutOrientation(reported, cx, cy);
    if (layout != reported)
        gLog.log(L"CTunewellDlg::GetDisplayOrientation DisplayOrientation=%d does not fit the %dx%d screen, laid out "
                 L"for %d",
                 reported, cx, cy, layout);
    return layout;
}

void CTunewellDlg::hideUI()
{
    // Cleared first, so the WM_WINDOWPOSCHANGING handler strips any later show until showUI sets
    // it again.
    m_allowShow = false;
    ShowWindow(m_hwnd, SW_MINIMIZE);
    ShowWindow(m_hwnd, SW_HIDE);
    gLog.log(L"CTunewellDlg::hideUI");
}

void CTunewellDlg::exitDialog()
{
    // Set first: paint, timers, showUI and the taskbar handler check it and stop touching the
    // objects deleted below.
    m_isExiting = true;
    if (m_isUICreated && m_configurationUI)
        m_configurationUI->destroy();
    killTimer(TIMER_ID_CHECK_QM_SERVICE_EXIT);
    killTimer(TIMER_ID_EXIT_PENDING);
    CCommunicateKeelhouse::getInstance().close();
    delete m_controller;
    m_controller = nullptr;
    delete m_configurationUI;
    m_configurationUI = nullptr;
    if (m_HVSysTrayIcon.uFlags) {
        // Cleared before the delete, so the destructor will not remove the icon again.
        m_HVSysTrayIcon.uFlags = 0;
        Shell_NotifyIconW(NIM_DELETE, &m_HVSysTrayIcon);
    }
    m_wndTrayMsgReceiver.destroy();
    gLog.log(L"CTunewellDlg::exitDialog");
    // Ends the modal loop that initInstance is waiting in.
    endDialog(IDCANCEL);
}

// A dialog's loop returns into the code that opened it (an editor, the tray,
// the controller), which exitDialog would delete under it: every loop is
// cancelled first, and the exit follows once they have all returned.
void CTunewellDlg::requestExit()
{
    if (m_isExiting)
        return;
    // With no loop past the dialog's own, the exit happens now, and a pending-exit timer is
    // stopped.
    if (wl::openModalLoops() <= m_modalBase) {
        if (m_exitPending)
            killTimer(TIMER_ID_EXIT_PENDING);
        exitDialog();
        return;
    }
    ULONGLONG now = GetTickCount64();
    // The first request sets the deadline, logs each open loop and starts the timer; every later
    // tick of either timer calls back in here.
    if (!m_exitPending) {
        m_exitPending = true;
        m_exitDeadline = now + EXIT_CANCEL_LIMIT_MS;
        for (const std::wstring& line : wl::describeModalLoops(m_modalBase))
            gLog.log(L"CTunewellDlg::requestExit cancelling %s", line.c_str());
        if (!setTimer(TIMER_ID_EXIT_PENDING, TIMER_PERIOD_EXIT_PENDING))
            gLog.log(L"CTunewellDlg::requestExit SetTimer fail, GetLastError=%d", GetLastError());
    } else if (now >= m_exitDeadline) {
        // Something refused its cancel: the program ends all the same.
        for (const std::wstring& line : wl::describeModalLoops(m_modalBase))
            gErrorLog.log(L"CTunewellDlg::requestExit still open after the cancel: %s", line.c_str());
        // ExitProcess runs no destructors, so the icon is removed here or it would stay in the
        // notification area.
        if (m_HVSysTrayIcon.uFlags) {
            m_HVSysTrayIcon.uFlags = 0;
            Shell_NotifyIconW(NIM_DELETE, &m_HVSysTrayIcon);
        }
        ExitProcess(EXIT_CODE_FORCED);
    }
    // Again on every tick: a caller may open another box once its own ends.
    wl::cancelModalLoops(m_modalBase);
}

void CTunewellDlg::tellMissingSkinFile()
{
    // Nothing is shown when no skin file name was recorded.
    if (gMissingSkinFile.empty())
        return;
    gErrorLog.log(L"CTunewellDlg::createUI skin file missing or unreadable: %s", gMissingSkinFile.c_str());
    tellStartProblem(L"this picture is missing or cannot be read.", gMissingSkinFile);
}

void CTunewellDlg::tellXmlFileProblem()
{
    const CQMXml& xml = CQMXml::getInstance();
    std::wstring detail, problem;
    // Each load problem becomes a sentence for the box and the error log.
    switch (xml.loadProblem(&detail)) {
    case CQMXml::FileProblem::NoDeviceIdentity:
        // Not the file's fault: nothing to look for in it.
        tellDeviceInfoProblem(L"the device information that the service records at its start has no model name");
        return;
    case CQMXml::FileProblem::Missing:
        problem = L"is missing";
        break;
    case CQMXml::FileProblem::Unreadable:
        problem = L"cannot be read (" + detail + L")";
        break;
    case CQMXml::FileProblem::NotWellFormed:
        problem = L"is cut off or damaged: it is not a complete XML document";
        break;
    case CQMXml::FileProblem::DeviceNotDescribed:
    case CQMXml::FileProblem::NoButtons:
    case CQMXml::FileProblem::ButtonListedTwice:
    case CQMXml::FileProblem::BadButtonNumber:
    case CQMXml::FileProblem::ButtonEventTwice:
    case CQMXml::FileProblem::LayoutNotButtons:
        problem = detail; // the model's words, as the service's error line has them
        break;
    case CQMXml::FileProblem::Incomplete:
    case CQMXml::FileProblem::None:
        // Another part of the entry is missing: named when the model knows it.
        problem = detail.compare(0, 6, L"lacks ") == 0
                      ? L"describes this device incompletely: it " + detail
                      : std::wstring(L"describes this device incompletely (the debug log names the part)");
        break;
    }
    // The file's path is shown beneath the sentence.
    const std::wstring file = xml.getXmlFilePath();
    gErrorLog.log(L"CTunewellDlg::loadXmlData the device configuration file %s: %s", problem.c_str(), file.c_str());
    tellStartProblem(L"the device configuration file " + problem + L".", file);
}

void CTunewellDlg::tellDeviceInfoProblem(const wchar_t* problem)
{
    // The full registry key is shown as the place to look.
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\" + std::wstring(QMReg::productKey()) + L"\\DeviceInfo";
    gErrorLog.log(L"CTunewellDlg::loadDeviceInfo %s: %s", problem, key.c_str());
    tellStartProblem(std::wstring(problem) + L".", key);
}

void CTunewellDlg::tellStartProblem(const std::wstring& problem, const std::wstring& file)
{
    std::wstring text =
        L"The configuration screen cannot be shown: " + problem + L"\n\n" + file + L"\n\nTunewell closes.";
    // The error log's path is added only when that log has one.
    if (gErrorLog.path()[0] != L'\0')
        text += L" The error log " + std::wstring(gErrorLog.path()) + L" names it too.";
    wl::messageBox(m_hwnd, text.c_str(), L"Tunewell", MB_OK | MB_ICONERROR);
}

void CTunewellDlg::OnTimer(UINT_PTR id)
{
    // A tick that was already queued when exitDialog ran is ignored.
    if (m_isExiting)
        return;
    // While an exit is pending both timers drive requestExit, so the deadline is still checked if
    // the pending-exit timer failed to start.
    if (id == TIMER_ID_EXIT_PENDING || (id == TIMER_ID_CHECK_QM_SERVICE_EXIT && m_exitPending)) {
        requestExit();
        return;
    }
    if (id != TIMER_ID_CHECK_QM_SERVICE_EXIT)
        return;
    // Without an event handle there is nothing to watch.
    if (!gServiceReadyEvent)
        return;
    // The service resets its ready event when it stops; our handle keeps the
    // event alive, so a stopped service shows as an unsignalled event.
    if (WaitForSingleObject(gServiceReadyEvent, 0) != WAIT_OBJECT_0) {
        gLog.log(L"CTunewellDlg::OnTimer TIMER_ID_CHECK_QM_SERVICE_EXIT detect Service eixt");
        requestExit();
    }
}

void CTunewellDlg::OnPaint()
{
    if (IsIconic(m_hwnd)) {
        wl::PaintDc dc(m_hwnd);
        SendMessageW(m_hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
        RECT rc;
        GetClientRect(m_hwnd, &rc);
        // Centers the icon: e.g. a 160-pixel width and a 32-pixel icon give x = (160 - 32 + 1) / 2
        // = 64.
        int x = (rc.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (rc.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc.get(), x, y, m_hIcon);
        return;
    }
    // Background, lines and texts go into a back buffer inside the paint;
    // the dialog clips its children, so nothing is drawn over them.
    wl::PaintDc dc(m_hwnd);
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    // A zero-sized client area has nothing to paint.
    if (rc.right <= 0 || rc.bottom <= 0)
        return;
    wl::MemoryDc buffer(dc.get());
    wl::Bitmap bitmap(CreateCompatibleBitmap(dc.get(), rc.right, rc.bottom));
    if (!buffer.get() || !bitmap)
        return;
    wl::Selection selected(buffer.get(), bitmap.get());
    HBRUSH brush = reinterpret_cast<HBRUSH>(OnCtlColor(m_hwnd));
    // A dark brush is made, and later freed, only when the background layer has none.
    wl::Brush fallback(brush ? nullptr : CreateSolidBrush(QM_DARK_BACKGROUND));
    FillRect(buffer.get(), &rc, brush ? brush : fallback.get());
    // The UI draws into the buffer, never while exiting.
    if (!m_isExiting && m_configurationUI)
        m_configurationUI->onPaint(buffer.get());
    const RECT& dirty = dc.ps().rcPaint;
    // Only the invalidated rectangle is copied to the screen.
    BitBlt(dc.get(), dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, buffer.get(),
           dirty.left, dirty.top, SRCCOPY);
}

LRESULT CTunewellDlg::OnCtlColor(HWND child)
{
    if (child == m_hwnd && m_configurationUI) {
        // Layer 0 is taken as the background; any other layer type leaves the default color.
        auto* background = dynamic_cast<LayerBackground*>(m_configurationUI->getLayer(0));
        if (background && background->getBackgroundBrush())
            return reinterpret_cast<LRESULT>(background->getBackgroundBrush());
    }
    return 0;
}

void CTunewellDlg::OnSysCommand(WPARAM id, LPARAM)
{
    // The system uses the low four bits of system command values, so they are masked off before
    // the comparison.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        if (frontOpenDialog(m_modalBase, L"CTunewellDlg::OnSysCommand"))
            return;
        CAboutDlg about;
        about.doModal(m_hwnd);
    }
}

LRESULT CTunewellDlg::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The check on 0 keeps a failed registration from matching some other message; the default
    // handling still runs afterwards.
    if (msg == m_taskbarCreatedMessage && msg != 0) {
        onTaskbarCreated();
        return wl::Dialog::windowProc(msg, wParam, lParam);
    }
    switch (msg) {
    case WM_DISPLAYCHANGE:
        gLog.log(L"CTunewellDlg::WindowProc WM_DISPLAYCHANGE");
        // A hidden screen stays hidden; a shown one is laid out again for the new display.
        if (IsWindowVisible(m_hwnd)) {
            gLog.log(L"CTunewellDlg::WindowProc IsWindowVisible=TRUE, showUI");
            showUI();
        }
        break;
    case WM_SHOW_QM_UI:
        gLog.log(L"CTunewellDlg::WindowProc WM_SHOW_QM_UI showUI");
        showUI();
        break;
    case WM_QM_EXIT:
        gLog.log(L"CTunewellDlg::WindowProc WM_QM_EXIT exitDialog");
        // Tray exit goes through requestExit, which waits for open dialogs.
        requestExit();
        break;
    case WM_HIDE_QM_UI:
        gLog.log(L"CTunewellDlg::WindowProc WM_HIDE_QM_UI hideUI");
        hideUI();
        break;
    case WM_QM_THEME_CHANGED:
        // Shown or hidden, every control takes the new theme at its next paint.
        if (!m_isExiting && m_isUICreated && m_configurationUI) {
            gLog.log(L"CTunewellDlg::WindowProc WM_QM_THEME_CHANGED themeMode=%d", gQMSettings.themeMode);
            m_configurationUI->applyTheme();
        }
        break;
    case WM_QM_SECURITY_CHANGED:
        // A shown screen follows at once; a hidden one reloads at its next show.
        if (!m_isExiting && m_isUICreated && m_controller && m_allowShow && IsWindowVisible(m_hwnd)) {
            gLog.log(L"CTunewellDlg::WindowProc WM_QM_SECURITY_CHANGED securityButtonProgramable=%d",
                     gQMSettings.securityButtonProgramable);
            m_controller->onSecuritySettingChanged();
        }
        break;
    case WM_QM_LOAD_SETTINGS:
        if (!m_isExiting && m_isUICreated && m_controller)
            m_controller->lookUpSecurityButton();
        break;
    case WM_ACTIVATE:
        // The screen never keeps the input under a dialog of its own: an
        // activation that comes late (Wine delivers some after the dialog's
        // own) goes back to the dialog, as a click on a disabled owner does.
        if (LOWORD(wParam) != WA_INACTIVE && wl::openModalLoops() > m_modalBase)
            PostMessageW(m_hwnd, WM_QM_FRONT_DIALOG, 0, 0);
        break;
    case WM_QM_FRONT_DIALOG:
        // Acted on only if the screen still has the activation when the posted message arrives.
        if (GetActiveWindow() == m_hwnd || GetForegroundWindow() == m_hwnd)
            frontOpenDialog(m_modalBase, L"CTunewellDlg::WindowProc WM_ACTIVATE");
        return 0;
    case WM_NCPAINT:
        // During start-up the non-client paints hide the window; the count drops only when
        // ShowWindow reports it was visible, and returning 0 skips the frame paint.
        if (gNcPaintHideCount > 0) {
            if (ShowWindow(m_hwnd, SW_HIDE))
                --gNcPaintHideCount;
            return 0;
        }
        break;
    case WM_WINDOWPOSCHANGING: {
        // Hidden means hidden: the dialog manager's first show and the
        // activation after a message box must not bring it up.
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // While showing is not allowed, the show flag is stripped and every other part of the move
        // goes through.
        if (!m_allowShow && pos && (pos->flags & SWP_SHOWWINDOW))
            pos->flags &= ~SWP_SHOWWINDOW;
        break;
    }
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint fills the whole background itself
    case WM_CTLCOLORDLG: {
        // Only the dialog itself gets the background brush; for other windows the default handling
        // runs.
        LRESULT brush = OnCtlColor(reinterpret_cast<HWND>(lParam));
        if (brush)
            return brush;
        break;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            OnSysCommand(wParam, lParam);
            return 0;
        }
        break;
    case WM_QUERYDRAGICON:
        // The icon drawn while the window is dragged minimized.
        return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_TIMER:
        // The default handling still runs after the timer code.
        OnTimer(wParam);
        break;
    default:
        break;
    }
    return wl::Dialog::windowProc(msg, wParam, lParam);
}
