/*
 * Adds two buttons beside the customization function's rows: Browse picks a new program path and
 * Settings edits the parameter text. Both paths check the new pair with
 * CustomizeSettingsDlg::tooLongText. When the pair has changed, they pass function, path and
 * parameter to the listeners through notify. The click handlers themselves do not write the shown
 * items. layout, show and hide act on the windows that create makes.
 */
#include "HvnFunctionInfoControl0002Customize.h"

#include "CustomizeSettingsDlg.h"
#include "ExeFileDialog.h"
#include "FunctionParameterText.h"
#include "HvnFunctionInfoItem.h"
#include "WlPaint.h"
#include "WlModal.h"

#include <cwchar>

namespace {

// Click callbacks of the buttons; CONTEXT is the control, because create registers this.
void browseClicked(void* context)
{
    static_cast<HvnFunctionInfoControl0002Customize*>(context)->onBrowseClicked();
}

void settingsClicked(void* context)
{
    static_cast<HvnFunctionInfoControl0002Customize*>(context)->onSettingsClicked();
}

const int kGap = 10;

// The row's height plus three times the text height rounded down to even. For example, row 24 and
// text 17 give 24 + 8 * 6 = 72.
int buttonWidth(int rowHeight, int textHeight)
{
    return rowHeight + (textHeight / 2) * 6;
}

} // namespace

HvnFunctionInfoControl0002Customize::HvnFunctionInfoControl0002Customize(DWORD code)
    : HvnFunctionInfoControlBase(code)
{
}

HvnFunctionInfoControl0002Customize::~HvnFunctionInfoControl0002Customize()
{
    destroy();
}

bool HvnFunctionInfoControl0002Customize::create(HWND parent, UINT* nextId)
{
    // Settings is created only when Browse succeeded, because && stops at the first failure.
    return createButton(m_appPathSetButton, L"Browse", parent, nextId, &browseClicked, this,
                        L"HvnFunctionInfoControl0002Customize::create m_appPathSetButton.Create fail, "
                        L"GetLastError=%d") &&
           createButton(m_appParameterSetButton, L"Settings", parent, nextId, &settingsClicked, this,
                        L"HvnFunctionInfoControl0002Customize::create m_appParameterSetButton.Create fail, "
                        L"GetLastError=%d");
}

void HvnFunctionInfoControl0002Customize::destroy()
{
    destroyButton(m_appPathSetButton);
    destroyButton(m_appParameterSetButton);
}

void HvnFunctionInfoControl0002Customize::layout(const RECT&)
{
    if (!m_itemAppPath || !m_itemParameter)
        return;
    // Both buttons take the width worked out from the app path row and stand a gap to its right,
    // each at the height of its own row.
    const RECT& a = m_itemAppPath->m_rect;
    const RECT& p = m_itemParameter->m_rect;
    int x = a.right + kGap;
    int w = buttonWidth(a.bottom - a.top, m_itemAppPath->m_textHeight);
    MoveWindow(m_appPathSetButton.hwnd(), x, a.top, w, a.bottom - a.top, TRUE);
    MoveWindow(m_appParameterSetButton.hwnd(), x, p.top, w, p.bottom - p.top, TRUE);
}

int HvnFunctionInfoControl0002Customize::sideWidth(int rowHeight, int textHeight) const
{
    // The same width that layout uses, so the panel leaves room for the buttons.
    return kGap + buttonWidth(rowHeight, textHeight);
}

void HvnFunctionInfoControl0002Customize::show(const FuncData& record)
{
    if (record.FunctionCode != m_functionCode)
        return;
    if (m_itemParameter) {
        m_itemParameter->m_showText = TRUE;
        m_itemParameter->setText(record.AppParameter);
        wl::repaint(m_itemParameter->hwnd());
    }
    ShowWindow(m_appPathSetButton.hwnd(), SW_SHOW);
    ShowWindow(m_appParameterSetButton.hwnd(), SW_SHOW);
}

void HvnFunctionInfoControl0002Customize::hide()
{
    ShowWindow(m_appPathSetButton.hwnd(), SW_HIDE);
    ShowWindow(m_appParameterSetButton.hwnd(), SW_HIDE);
}

bool HvnFunctionInfoControl0002Customize::setTheme(int mode)
{
    HvnFunctionInfoControlBase::setTheme(mode);
    m_appPathSetButton.setColors(hvn::buttonColors(mode));
    m_appParameterSetButton.setColors(hvn::buttonColors(mode));
    return true;
}

void HvnFunctionInfoControl0002Customize::onBrowseClicked()
{
    // Modal to the screen: no other button can be chosen, and no OK run,
    // before the path reaches the button Browse was pressed for.
    std::wstring path;
    if (!showExeFileDialog(GetAncestor(m_appPathSetButton.hwnd(), GA_ROOT), path))
        return;
    if (!isExecutablePath(path)) {
        wl::messageBox(GetParent(m_appPathSetButton.hwnd()), L"Sorry, Only execute file could be launched.",
                       L"Tunewell", MB_OK);
        return;
    }
    // The same path in any letter case reports nothing.
    if (_wcsicmp(path.c_str(), itemText(m_itemAppPath).c_str()) == 0)
        return;
    // Checked against the parameter already shown, since the new path changes what fits.
    std::wstring refusal = CustomizeSettingsDlg::tooLongText(path, itemText(m_itemParameter));
    if (!refusal.empty()) {
        wl::messageBox(GetParent(m_appPathSetButton.hwnd()), refusal.c_str(), L"Tunewell", MB_OK);
        return;
    }
    notify(itemText(m_itemFunction), path, itemText(m_itemParameter));
}

void HvnFunctionInfoControl0002Customize::onSettingsClicked()
{
    CustomizeSettingsDlg dlg;
    // The dialog needs the path to refuse a parameter that is too long beside it.
    dlg.m_appPath = itemText(m_itemAppPath);
    dlg.m_parameter = itemText(m_itemParameter);
    if (dlg.doModal(GetParent(m_appParameterSetButton.hwnd())) != IDOK)
        return;
    std::wstring text = dlg.m_parameter.substr(0, CustomizeSettingsDlg::MAX_PARAMETER);
    // Only a change beyond letter case is reported.
    if (_wcsicmp(text.c_str(), itemText(m_itemParameter).c_str()) == 0)
        return;
    notify(itemText(m_itemFunction), itemText(m_itemAppPath), text);
}
