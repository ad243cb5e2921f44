#include "CDialogSettings.h"

#include "CCommunicateKeelhouse.h"
#include "CHVLog.h"
#include "QMReg.h"
#include "TunewellGlobals.h"
#include "resource.h"
#include "WlModal.h"

#include <string>

namespace {

CDialogSettings::ExitWindowsFn gExitWindowsForTest = nullptr;

std::wstring basisText(const QMSettings& s)
{
    return std::wstring(s.settingBased, wcsnlen(s.settingBased, 16));
}

bool isBasis(const std::wstring& text)
{
    return text == L"Device" || text == L"User";
}

bool isSwitch(DWORD value)
{
    return value == 0 || value == 1;
}

// The service's judgement of the same console user before it copies the
// machine-wide settings; a check that fails answers no.
bool consoleUserIsAdministrator()
{
    wchar_t sid[QMREG_KEY_CAPACITY] = {};
    bool administrator = false;
    QMReg reg;
    return reg.getCurrentUser(sid, &administrator) && administrator;
}

const int kMachineWide[] = {IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED, IDC_SETTINGS_PROGRAMABLE,
                            IDC_SETTINGS_NON_PROGRAMABLE};

RECT clientRectOf(HWND child, HWND dialog)
{
    RECT r = {};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

CDialogSettings::CDialogSettings() : wl::Dialog(IDD_SETTINGS) {}

void CDialogSettings::setExitWindowsForTest(ExitWindowsFn fn)
{
    gExitWindowsForTest = fn;
}

bool CDialogSettings::isChecked(int id) const
{
    return IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED;
}

bool CDialogSettings::isEnabled(int id) const
{
    return IsWindowEnabled(GetDlgItem(m_hwnd, id)) != FALSE;
}

// Both radios of the pair usable and one of them checked.
bool CDialogSettings::pairChosen(int first, int second) const
{
    return isEnabled(first) && isEnabled(second) && (isChecked(first) || isChecked(second));
}

const int kPairs[3] = {IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_DARK};

// Whether the user checked another radio of the pair that starts at FIRST
// than the one it opened with; a pair that cannot be used counts as untouched.
bool CDialogSettings::changedHere(int pair, int first) const
{
    if (!pairChosen(first, first + 1))
        return false;
    return (isChecked(first) ? first : first + 1) != m_startChecked[pair];
}

// The service and the screen read a value other than 0 and 1 as unset: the
// Security button's own layout (the program-wide value) decides. When that
// is unset too no button of the model has the Security function: both
// radios are disabled. False then.
bool CDialogSettings::checkSecurity(DWORD value, DWORD programWide)
{
    if (!isSwitch(value))
        value = programWide;
    if (!isSwitch(value)) {
        EnableWindow(GetDlgItem(m_hwnd, IDC_SETTINGS_PROGRAMABLE), FALSE);
        EnableWindow(GetDlgItem(m_hwnd, IDC_SETTINGS_NON_PROGRAMABLE), FALSE);
        return false;
    }
    CheckDlgButton(m_hwnd, value == 1 ? IDC_SETTINGS_PROGRAMABLE : IDC_SETTINGS_NON_PROGRAMABLE, BST_CHECKED);
    return true;
}

// Shows the hidden one-line note ID under the Security group: what lies below
// it (another note not shown yet too) moves down and the dialog grows about
// its centre to make room.
void CDialogSettings::showLine(int id)
{
    HWND note = GetDlgItem(m_hwnd, id);
    RECT room = {0, 0, 0, 12};
    MapDialogRect(m_hwnd, &room);
    const int shift = room.bottom;
    const LONG top = clientRectOf(note, m_hwnd).top;
    for (HWND child = GetWindow(m_hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r = clientRectOf(child, m_hwnd);
        if (child != note && r.top >= top)
            SetWindowPos(child, nullptr, r.left, r.top + shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT w = {};
    GetWindowRect(m_hwnd, &w);
    SetWindowPos(m_hwnd, nullptr, w.left, w.top - shift / 2, w.right - w.left, w.bottom - w.top + shift,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(note, SW_SHOW);
}

// A user who is not an administrator sees the machine-wide settings but
// cannot change them: the service would not take them. One line under them
// says so.
void CDialogSettings::lockMachineWide()
{
    gLog.log(L"CDialogSettings::OnInitDialog not an administrator, settingBased and securityButtonProgramable "
             L"shown only");
    for (int id : kMachineWide)
        EnableWindow(GetDlgItem(m_hwnd, id), FALSE);
    showLine(IDC_SETTINGS_ADMINISTRATOR_ONLY);
}

bool CDialogSettings::onInitDialog()
{
    m_administrator = consoleUserIsAdministrator();
    if (!m_administrator)
        lockMachineWide();
    QMReg reg;
    QMSettings machine, own;
    FILETIME machineWritten = {}, ownWritten = {};
    bool machineRead = reg.readQMSettings(machine, &machineWritten);
    // The service copies the user's values into the machine's a moment after
    // OK: until then (or when it could not) the user's own are the latest
    // choice. Older ones were overtaken by another user's.
    bool ownLatest = reg.readOwnQMSettings(own, &ownWritten) &&
                     (!machineRead || CompareFileTime(&ownWritten, &machineWritten) >= 0);
    m_shown = machine;
    if (ownLatest) {
        if (isSwitch(own.themeMode))
            m_shown.themeMode = own.themeMode;
        if (m_administrator && isBasis(basisText(own)))
            copyFixedText(m_shown.settingBased, basisText(own));
        if (m_administrator && isSwitch(own.securityButtonProgramable))
            m_shown.securityButtonProgramable = own.securityButtonProgramable;
    }
    // A choice of the user's that the machine's copy does not hold yet (the
    // service has not copied it, or could not): OK stores and signals it again.
    if (ownLatest) {
        m_pending[0] = m_administrator && isBasis(basisText(own)) &&
                       (!machineRead || isUserBased(own) != isUserBased(machine));
        m_pending[1] = m_administrator && isSwitch(own.securityButtonProgramable) &&
                       (!machineRead || own.securityButtonProgramable != machine.securityButtonProgramable);
        m_pending[2] = isSwitch(own.themeMode) && (!machineRead || (own.themeMode == 1) != (machine.themeMode == 1));
    }
    if (!machineRead && !ownLatest)
        return true; // nothing checked
    // Each value as the service and the screen read it: any basis but "User"
    // is Device, any theme but 1 is dark.
    if (machineRead || isBasis(basisText(m_shown)))
        CheckDlgButton(m_hwnd, isUserBased(m_shown) ? IDC_SETTINGS_USER_BASED : IDC_SETTINGS_DEVICE_BASED,
                       BST_CHECKED);
    if (!checkSecurity(m_shown.securityButtonProgramable, gQMSettings.securityButtonProgramable)) {
        gLog.log(L"CDialogSettings::OnInitDialog no Security button on this model, securityButtonProgramable "
                 L"not offered");
        showLine(IDC_SETTINGS_NO_SECURITY_BUTTON);
    }
    DWORD theme = m_shown.themeMode == QM_UNSET ? gQMSettings.themeMode : m_shown.themeMode;
    CheckDlgButton(m_hwnd, theme == 1 ? IDC_SETTINGS_LIGHT : IDC_SETTINGS_DARK, BST_CHECKED);
    for (int pair = 0; pair < 3; ++pair) {
        const int first = kPairs[pair];
        m_startChecked[pair] = isChecked(first) ? first : isChecked(first + 1) ? first + 1 : 0;
    }
    return true;
}

void CDialogSettings::OnBnClickedOk()
{
    gLog.log(L"CDialogSettings::OnBnClickedOk enter");
    // Only what the user changed here counts: a plain OK stores nothing,
    // whatever odd value the machine's copy holds, unless a choice of theirs
    // is still to be copied.
    const bool basisChanged = m_administrator && changedHere(0, IDC_SETTINGS_DEVICE_BASED);
    const bool securityChanged = m_administrator && changedHere(1, IDC_SETTINGS_PROGRAMABLE);
    const bool themeChanged = changedHere(2, IDC_SETTINGS_DARK);
    const bool storeBasis = basisChanged || m_pending[0];
    const bool storeSecurity = securityChanged || m_pending[1];
    const bool storeTheme = themeChanged || m_pending[2];
    if (!storeBasis && !storeSecurity && !storeTheme) {
        endDialog(IDOK);
        return;
    }
    // The service copies every value of the user's record: the user's record
    // holds only these, so that a value another administrator changed while
    // the dialog was open, or an older one of the user's, is not put back.
    QMSettings record;
    record.settingBased[0] = L'\0';
    record.securityButtonProgramable = QM_UNSET;
    record.themeMode = QM_UNSET;
    const bool userBased = basisChanged ? isChecked(IDC_SETTINGS_USER_BASED) : isUserBased(m_shown);
    if (storeBasis) {
        copyFixedText(record.settingBased, userBased ? L"User" : L"Device");
        if (basisChanged)
            gLog.log(L"CDialogSettings::OnBnClickedOk settingBased=%s", record.settingBased);
    }
    const DWORD security =
        securityChanged ? (isChecked(IDC_SETTINGS_PROGRAMABLE) ? 1 : 0) : m_shown.securityButtonProgramable;
    if (storeSecurity)
        record.securityButtonProgramable = security;
    const DWORD theme = themeChanged ? (isChecked(IDC_SETTINGS_LIGHT) ? 1 : 0) : m_shown.themeMode;
    if (storeTheme)
        record.themeMode = theme;

    QMReg reg;
    if (!reg.writeQMSettings(HKEY_CURRENT_USER, record)) {
        // Nothing is stored: the user is told, the dialog stays and the
        // service hears nothing.
        wl::messageBox(m_hwnd, L"The settings could not be saved. Please try again.", L"Quillmark",
                       MB_OK | MB_ICONERROR);
        return;
    }
    if (storeSecurity)
        gQMSettings.securityButtonProgramable = security;
    if (storeTheme)
        gQMSettings.themeMode = theme;
    CCommunicateKeelhouse::getInstance().setUpdateSettingEvent();
    // The running service keeps the basis it read at its start, whatever the
    // machine's copy holds by now: a restart is offered only for a choice it
    // does not use.
    if (basisChanged && userBased != reg.runningServiceIsUserBased() &&
        wl::messageBox(m_hwnd, L"The setting needs to restart the computer. Restart now?", L"Restart Computer",
                       MB_YESNO) == IDYES)
        RestartWindows();
    endDialog(IDOK);
}

bool CDialogSettings::RestartWindows()
{
    gLog.log(L"CDialogSettings::OnBnClickedOk RestartWindows");
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        gLog.log(L"CDialogSettings::RestartWindows OpenProcessToken fail, GetLastError=%d", GetLastError());
        return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool granted = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (!granted) {
        gLog.log(L"CDialogSettings::RestartWindows SeShutdownPrivilege not granted, GetLastError=%d", GetLastError());
        return false;
    }
    // Planned, application, reconfiguration. No EWX_FORCE: programs with
    // unsaved work may ask their users first.
    const DWORD reason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_RECONFIG;
    BOOL ok = gExitWindowsForTest ? gExitWindowsForTest(EWX_REBOOT, reason) : ExitWindowsEx(EWX_REBOOT, reason);
    if (!ok)
        gLog.log(L"CDialogSettings::RestartWindows ExitWindowsEx fail, GetLastError=%d", GetLastError());
    return ok != FALSE;
}
