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

bool CDialogSettings::onInitDialog()
{
    QMSettings stored;
    QMReg reg;
    if (!reg.readQMSettings(stored))
        return true; // nothing checked, everything enabled
    CheckDlgButton(m_hwnd, basisText(stored) == L"Device" ? IDC_SETTINGS_DEVICE_BASED : IDC_SETTINGS_USER_BASED,
                   BST_CHECKED);
    checkPair(IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_NON_PROGRAMABLE, stored.securityButtonProgramable,
              gQMSettings.securityButtonProgramable);
    // The theme pair lists Dark first: 1 (light) checks the second radio.
    DWORD theme = stored.themeMode == QM_UNSET ? gQMSettings.themeMode : stored.themeMode;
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
    QMSettings record;
    QMReg reg;
    reg.readQMSettings(record); // a failed read leaves the unset values

    // Only what the user chose is written: a group with no radio checked
    // (stored settings unreadable) keeps its stored value.
    bool changed = false, basisChanged = false;
    const wchar_t* basis = isChecked(IDC_SETTINGS_DEVICE_BASED) ? L"Device"
                           : isChecked(IDC_SETTINGS_USER_BASED) ? L"User"
                                                                : nullptr;
    if (basis && basisText(record) != basis) {
        gLog.log(L"CDialogSettings::OnBnClickedOk settingBased=%s", basis);
        copyFixedText(record.settingBased, basis);
        changed = basisChanged = true;
    }
    bool securityChosen = pairChosen(IDC_SETTINGS_PROGRAMABLE, IDC_SETTINGS_NON_PROGRAMABLE);
    DWORD security = isChecked(IDC_SETTINGS_PROGRAMABLE) ? 1 : 0;
    if (securityChosen && security != record.securityButtonProgramable) {
        record.securityButtonProgramable = security;
        changed = true;
    }
    bool themeChosen = pairChosen(IDC_SETTINGS_DARK, IDC_SETTINGS_LIGHT);
    DWORD theme = isChecked(IDC_SETTINGS_LIGHT) ? 1 : 0;
    if (themeChosen && theme != record.themeMode) {
        record.themeMode = theme;
        changed = true;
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
