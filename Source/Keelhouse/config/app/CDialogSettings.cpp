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

// A stored 0/1 value checks one of the two radios; unset takes the
// program-wide value; anything else disables both.
void CDialogSettings::checkPair(int first, int second, DWORD value, DWORD programWide)
{
    if (value == QM_UNSET)
        value = programWide;
    if (value == 1) {
        CheckDlgButton(m_hwnd, first, BST_CHECKED);
    } else if (value == 0) {
        CheckDlgButton(m_hwnd, second, BST_CHECKED);
    } else {
        EnableWindow(GetDlgItem(m_hwnd, first), FALSE);
        EnableWindow(GetDlgItem(m_hwnd, second), FALSE);
    }
}

// A user who is not an administrator sees the machine-wide settings but
// cannot change them: the service would not take them. One line under them
// says so; what lies below it moves down and the dialog grows about its
// centre to make room.
void CDialogSettings::lockMachineWide()
{
    gLog.log(L"CDialogSettings::OnInitDialog not an administrator, settingBased and securityButtonProgramable "
             L"shown only");
    for (int id : kMachineWide)
        EnableWindow(GetDlgItem(m_hwnd, id), FALSE);
    HWND note = GetDlgItem(m_hwnd, IDC_SETTINGS_ADMINISTRATOR_ONLY);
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
    if (!machineRead && !ownLatest)
        return true; // nothing checked
    if (machineRead || isBasis(basisText(m_shown)))
        CheckDlgButton(m_hwnd,
                       basisText(m_shown) == L"Device" ? IDC_SETTINGS_DEVICE_BASED : IDC_SETTINGS_USER_BASED,
                       BST_CHECKED);
    checkPair(IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_NON_PROGRAMABLE, m_shown.securityButtonProgramable,
              gQMSettings.securityButtonProgramable);
    // The theme pair lists Dark first: 1 (light) checks the second radio.
    DWORD theme = m_shown.themeMode == QM_UNSET ? gQMSettings.themeMode : m_shown.themeMode;
    if (theme == 1)
        CheckDlgButton(m_hwnd, IDC_SETTINGS_LIGHT, BST_CHECKED);
    else if (theme == 0)
        CheckDlgButton(m_hwnd, IDC_SETTINGS_DARK, BST_CHECKED);
    else {
        EnableWindow(GetDlgItem(m_hwnd, IDC_SETTINGS_DARK), FALSE);
        EnableWindow(GetDlgItem(m_hwnd, IDC_SETTINGS_LIGHT), FALSE);
    }
    return true;
}

void CDialogSettings::OnBnClickedOk()
{
    gLog.log(L"CDialogSettings::OnBnClickedOk enter");
    QMSettings machine, own;
    QMReg reg;
    reg.readQMSettings(machine); // a failed read leaves the unset values
    reg.readOwnQMSettings(own);
    // What is not chosen stays as shown; a user who is not an administrator
    // stores no machine-wide value.
    QMSettings record = m_shown;
    if (!m_administrator) {
        record.settingBased[0] = L'\0';
        record.securityButtonProgramable = QM_UNSET;
    }

    // A choice is stored when it differs from the machine's copy or from what
    // this user stored (which the service may not have copied yet). Only what
    // the user can choose counts: a group with no radio checked (settings
    // unreadable) or disabled keeps its value.
    bool changed = false, basisChanged = false;
    if (pairChosen(IDC_SETTINGS_DEVICE_BASED, IDC_SETTINGS_USER_BASED)) {
        std::wstring basis = isChecked(IDC_SETTINGS_DEVICE_BASED) ? L"Device" : L"User";
        copyFixedText(record.settingBased, basis);
        if (basis != basisText(machine) || (isBasis(basisText(own)) && basis != basisText(own))) {
            gLog.log(L"CDialogSettings::OnBnClickedOk settingBased=%s", basis.c_str());
            changed = true;
            // A restart is offered for a change made here that the service,
            // which read the machine's copy at its start, does not have.
            basisChanged = basis != basisText(m_shown) && basis != basisText(machine);
        }
    }
    auto differs = [](DWORD chosen, DWORD machineValue, DWORD ownValue) {
        return chosen != machineValue || (isSwitch(ownValue) && chosen != ownValue);
    };
    bool securityChosen = pairChosen(IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_NON_PROGRAMABLE);
    DWORD security = isChecked(IDC_SETTINGS_PROGRAMABLE) ? 1 : 0;
    if (securityChosen) {
        record.securityButtonProgramable = security;
        changed = changed || differs(security, machine.securityButtonProgramable, own.securityButtonProgramable);
    }
    bool themeChosen = pairChosen(IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT);
    DWORD theme = isChecked(IDC_SETTINGS_LIGHT) ? 1 : 0;
    if (themeChosen) {
        record.themeMode = theme;
        changed = changed || differs(theme, machine.themeMode, own.themeMode);
    }

    if (changed) {
        if (!reg.writeQMSettings(HKEY_CURRENT_USER, record)) {
            // Nothing is stored: the user is told, the dialog stays and the
            // service hears nothing.
            wl::messageBox(m_hwnd, L"The settings could not be saved. Please try again.", L"Quillmark",
                           MB_OK | MB_ICONERROR);
            return;
        }
        if (securityChosen)
            gQMSettings.securityButtonProgramable = security;
        if (themeChosen)
            gQMSettings.themeMode = theme;
        CCommunicateKeelhouse::getInstance().setUpdateSettingEvent();
        if (basisChanged &&
            wl::messageBox(m_hwnd, L"The setting needs to restart the computer. Restart now?", L"Restart Computer",
                           MB_YESNO) == IDYES)
            RestartWindows();
    }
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
