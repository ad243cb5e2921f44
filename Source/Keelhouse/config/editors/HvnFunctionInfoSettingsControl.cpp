/*
 * Puts one "Settings" button to the right of the Parameter item. show writes the subclass's
 * displayText of the record's AppParameter into the item. A click runs the subclass's dialog on a
 * copy of m_function.AppParameter, and the listeners hear about it only when the dialog returns OK
 * with different text. Subclasses supply displayText and runDialog.
 */
#include "HvnFunctionInfoSettingsControl.h"

#include "HvnFunctionInfoItem.h"
#include "WlPaint.h"

namespace {

void settingsClicked(void* context)
{
    static_cast<HvnFunctionInfoSettingsControl*>(context)->onSettingsClicked();
}

} // namespace

HvnFunctionInfoSettingsControl::HvnFunctionInfoSettingsControl(DWORD code, const wchar_t* className)
    : HvnFunctionInfoControlBase(code), m_className(className)
{
}

HvnFunctionInfoSettingsControl::~HvnFunctionInfoSettingsControl()
{
    destroy();
}

bool HvnFunctionInfoSettingsControl::create(HWND parent, UINT* nextId)
{
    // The class name goes in front of a shared format whose %d still takes the error. failLine
    // lives until createButton returns.
    std::wstring failLine = m_className;
    failLine += L"::create m_appParameterSetButton.Create fail, GetLastError=%d";
    return createButton(m_appParameterSetButton, L"Settings", parent, nextId, &settingsClicked, this,
                        failLine.c_str());
}

void HvnFunctionInfoSettingsControl::destroy()
{
    destroyButton(m_appParameterSetButton);
}

namespace {

const int kGap = 10;

int buttonWidth(int rowHeight, int textHeight)
{
    // Worked example: rowHeight 40 and textHeight 18 give 40 + 9 * 8 = 112, and sideWidth then
    // reserves 122.
    return rowHeight + (textHeight / 2) * 8;
}

} // namespace

void HvnFunctionInfoSettingsControl::layout(const RECT&)
{
    if (!m_itemParameter)
        return;
    const RECT& r = m_itemParameter->m_rect;
    int h = r.bottom - r.top;
    // The button sits kGap to the right of the item's rect, with the same top and height as the
    // item.
    MoveWindow(m_appParameterSetButton.hwnd(), r.right + kGap, r.top, buttonWidth(h, m_itemParameter->m_textHeight), h,
               TRUE);
}

int HvnFunctionInfoSettingsControl::sideWidth(int rowHeight, int textHeight) const
{
    return kGap + buttonWidth(rowHeight, textHeight);
}

void HvnFunctionInfoSettingsControl::show(const FuncData& record)
{
    // Unlike the radio editors, the base show is skipped entirely for a record of another code.
    if (record.FunctionCode != m_functionCode)
        return;
    HvnFunctionInfoControlBase::show(record);
    std::wstring text = displayText(record.AppParameter);
    if (m_itemParameter) {
        m_itemParameter->m_showText = TRUE;
        m_itemParameter->setText(text);
        wl::repaint(m_itemParameter->hwnd());
    }
    ShowWindow(m_appParameterSetButton.hwnd(), SW_SHOW);
}

void HvnFunctionInfoSettingsControl::hide()
{
    ShowWindow(m_appParameterSetButton.hwnd(), SW_HIDE);
}

bool HvnFunctionInfoSettingsControl::setTheme(int mode)
{
    HvnFunctionInfoControlBase::setTheme(mode);
    m_appParameterSetButton.setColors(hvn::buttonColors(mode));
    return true;
}

void HvnFunctionInfoSettingsControl::onSettingsClicked()
{
    // The dialog edits a copy, so Cancel leaves m_function untouched.
    std::wstring text = m_function.AppParameter;
    if (!runDialog(GetParent(m_appParameterSetButton.hwnd()), text))
        return;
    // OK with the text unchanged sends nothing to the listeners.
    if (text == m_function.AppParameter)
        return;
    notify(itemText(m_itemFunction), itemText(m_itemAppPath), text);
}
