/*
 * Runs the dialog that edits the customization button's parameter text. onInitDialog fills the
 * edit from m_parameter. onOK keeps the edit's text only when tooLongText, given m_appPath, finds
 * that the pair fits the command. The caller sets both members before the dialog runs and reads
 * m_parameter after IDOK.
 */
#include "CustomizeSettingsDlg.h"

#include "CustomizeCommand.h"
#include "WindowText.h"
#include "WlModal.h"
#include "resource.h"

#include <cwchar>

CustomizeSettingsDlg::CustomizeSettingsDlg() : wl::Dialog(IDD_CUSTOMIZE_SETTINGS) {}

CustomizeSettingsDlg::~CustomizeSettingsDlg() = default;

bool CustomizeSettingsDlg::onInitDialog()
{
    HWND edit = GetDlgItem(m_hwnd, IDC_CUSTOMIZE_PARAMETER);
    // The edit takes no more than the program stores, so what the user sees
    // is what is kept.
    SendMessageW(edit, EM_LIMITTEXT, MAX_PARAMETER, 0);
    // Cut here as well, because EM_LIMITTEXT limits only typing, so a longer stored text would
    // otherwise be set in full.
    SetWindowTextW(edit, m_parameter.substr(0, MAX_PARAMETER).c_str());
    return true;
}

std::wstring CustomizeSettingsDlg::tooLongText(const std::wstring& appPath, const std::wstring& appParameter)
{
    if (CustomizeCommand::fits(appPath, appParameter))
        return std::wstring();
    // The array is zeroed and at most 255 characters are written, so the last element stays zero
    // and a cut message still ends.
    wchar_t text[256] = {};
    _snwprintf(text, 255,
               L"The program path and parameter are too long for the button: together they may have at most %u "
               L"characters, a quote or backslash counting as two. These have %u.",
               static_cast<unsigned>(CustomizeCommand::maxValueChars()),
               static_cast<unsigned>(CustomizeCommand::valueChars(appPath, appParameter)));
    return text;
}

void CustomizeSettingsDlg::onOK()
{
    std::wstring text = getWindowText(GetDlgItem(m_hwnd, IDC_CUSTOMIZE_PARAMETER)).substr(0, MAX_PARAMETER);
    // Stored, a parameter the service cannot hand on would fail every press.
    std::wstring refusal = tooLongText(m_appPath, text);
    if (!refusal.empty()) {
        wl::messageBox(m_hwnd, refusal.c_str(), L"Tunewell", MB_OK);
        return;
    }
    m_parameter = text;
    endDialog(IDOK);
}
