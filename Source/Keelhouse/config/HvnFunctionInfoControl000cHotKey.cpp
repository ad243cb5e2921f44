/*
 * Edits the hot-key function. create makes the Settings button through settings_button, and show
 * fills the Parameter item with the hot key's display text. A click on the button runs the "Set
 * Hot Key" dialog and hands a changed parameter to notify.
 */
#include "HvnFunctionInfoControl000cHotKey.h"

#include "CHVLog.h"
#include "CSetHotKeyDlg.h"
#include "FunctionParameterText.h"
#include "HvnFunctionInfoItem.h"
#include "HvnFunctionInfoSettingsButton.h"

namespace {

// Click callback: CONTEXT is the control that was passed to settings_button::create.
void settingsClicked(void* context)
{
    static_cast<HvnFunctionInfoControl000cHotKey*>(context)->onSettingsClicked();
}

std::wstring textOf(HvnFunctionInfoItem* item)
{
    // A missing item reads as empty text.
    return item ? item->m_text : std::wstring();
}

} // namespace

HvnFunctionInfoControl000cHotKey::HvnFunctionInfoControl000cHotKey(DWORD code) : HvnFunctionInfoControlBase(code) {}

HvnFunctionInfoControl000cHotKey::~HvnFunctionInfoControl000cHotKey()
{
    // Tears down the button's window and its touch registration while the control is still whole.
    destroy();
}

bool HvnFunctionInfoControl000cHotKey::create(HWND parent, UINT* nextId)
{
    return settings_button::create(m_appParameterSetButton, L"HvnFunctionInfoControl000cHotKey", parent, nextId,
                                   &settingsClicked, this);
}

void HvnFunctionInfoControl000cHotKey::destroy()
{
    settings_button::destroy(m_appParameterSetButton);
}

void HvnFunctionInfoControl000cHotKey::layout(const RECT&)
{
    settings_button::layout(m_appParameterSetButton, m_itemParameter);
}

void HvnFunctionInfoControl000cHotKey::show(const FuncData& record)
{
    // Records of other functions are ignored, so the control shows only its own code.
    if (record.FunctionCode != m_functionCode)
        return;
    HvnFunctionInfoControlBase::show(record);
    settings_button::show(m_appParameterSetButton, m_itemParameter, hotKeyDisplayText(record.AppParameter));
}

void HvnFunctionInfoControl000cHotKey::hide()
{
    ShowWindow(m_appParameterSetButton.hwnd(), SW_HIDE);
}

bool HvnFunctionInfoControl000cHotKey::setTheme(int mode)
{
    HvnFunctionInfoControlBase::setTheme(mode);
    m_appParameterSetButton.setColors(hvn::buttonColors(mode));
    return true;
}

void HvnFunctionInfoControl000cHotKey::onSettingsClicked()
{
    CSetHotKeyDlg dlg;
    dlg.parseParameter(m_function.AppParameter);
    if (dlg.doModal(GetParent(m_appParameterSetButton.hwnd())) != IDOK)
        return;
    std::wstring text = dlg.formatParameter();
    // An unchanged parameter, like a cancelled dialog, sends nothing to notify.
    if (text == m_function.AppParameter)
        return;
    notify(textOf(m_itemFunction), textOf(m_itemAppPath), text);
}
