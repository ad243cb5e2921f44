/*
 * Edits the scanner function along the same path as the hot-key editor. The Settings button is
 * made by settings_button, the Parameter item is filled with the scanner's display text, and the
 * "Scanner Settings" dialog starts from the current parameter.
 */
#include "HvnFunctionInfoControl000dScanner.h"

#include "CHVLog.h"
#include "CScannerSettingsDlg.h"
#include "FunctionParameterText.h"
#include "HvnFunctionInfoItem.h"
#include "HvnFunctionInfoSettingsButton.h"

namespace {

// Trampoline for the button's click listener; CONTEXT is this control.
void settingsClicked(void* context)
{
    static_cast<HvnFunctionInfoControl000dScanner*>(context)->onSettingsClicked();
}

std::wstring textOf(HvnFunctionInfoItem* item)
{
    return item ? item->m_text : std::wstring();
}

} // namespace

HvnFunctionInfoControl000dScanner::HvnFunctionInfoControl000dScanner(DWORD code) : HvnFunctionInfoControlBase(code) {}

HvnFunctionInfoControl000dScanner::~HvnFunctionInfoControl000dScanner()
{
    // Calls this class's own destroy, so the Settings button's window goes before the members do.
    destroy();
}

bool HvnFunctionInfoControl000dScanner::create(HWND parent, UINT* nextId)
{
    return settings_button::create(m_appParameterSetButton, L"HvnFunctionInfoControl000dScanner", parent, nextId,
                                   &settingsClicked, this);
}

void HvnFunctionInfoControl000dScanner::destroy()
{
    settings_button::destroy(m_appParameterSetButton);
}

void HvnFunctionInfoControl000dScanner::layout(const RECT&)
{
    settings_button::layout(m_appParameterSetButton, m_itemParameter);
}

void HvnFunctionInfoControl000dScanner::show(const FuncData& record)
{
    // Only records with this control's function code are shown.
    if (record.FunctionCode != m_functionCode)
        return;
    HvnFunctionInfoControlBase::show(record);
    // The raw parameter is logged before it is turned into display text.
    gLog.log(L"HvnFunctionInfoControl000dScanner::show enter, AppParameter:%s", record.AppParameter.c_str());
    settings_button::show(m_appParameterSetButton, m_itemParameter, scannerDisplayText(record.AppParameter));
}

void HvnFunctionInfoControl000dScanner::hide()
{
    ShowWindow(m_appParameterSetButton.hwnd(), SW_HIDE);
}

bool HvnFunctionInfoControl000dScanner::setTheme(int mode)
{
    HvnFunctionInfoControlBase::setTheme(mode);
    m_appParameterSetButton.setColors(hvn::buttonColors(mode));
    return true;
}

void HvnFunctionInfoControl000dScanner::onSettingsClicked()
{
    CScannerSettingsDlg dlg;
    // The dialog starts from the stored parameter. Cancel, or an unchanged result, ends here
    // without calling notify.
    dlg.parseParameter(m_function.AppParameter);
    if (dlg.doModal(GetParent(m_appParameterSetButton.hwnd())) != IDOK)
        return;
    std::wstring text = dlg.formatParameter();
    if (text == m_function.AppParameter)
        return;
    // The function and app path texts are passed as they stand; only the parameter is new.
    notify(textOf(m_itemFunction), textOf(m_itemAppPath), text);
}
