#include "CustomizeSettingsDlg.h"

#include "WindowText.h"
#include "resource.h"

CustomizeSettingsDlg::CustomizeSettingsDlg() : wl::Dialog(IDD_CUSTOMIZE_SETTINGS) {}

CustomizeSettingsDlg::~CustomizeSettingsDlg() = default;

bool CustomizeSettingsDlg::onInitDialog()
{
    HWND edit = GetDlgItem(m_hwnd, IDC_CUSTOMIZE_PARAMETER);
    // The edit takes no more than the program stores, so what the user sees
    // is what is kept.
    SendMessageW(edit, EM_LIMITTEXT, MAX_PARAMETER, 0);
    SetWindowTextW(edit, m_parameter.substr(0, MAX_PARAMETER).c_str());
    return true;
}

void CustomizeSettingsDlg::onOK()
{
    m_parameter = getWindowText(GetDlgItem(m_hwnd, IDC_CUSTOMIZE_PARAMETER)).substr(0, MAX_PARAMETER);
    endDialog(IDOK);
}
