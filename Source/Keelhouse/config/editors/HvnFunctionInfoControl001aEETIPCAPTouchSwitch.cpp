/*
 * Radio editor of the touch switch, whose choice is value 1 of a comma-separated parameter. show
 * copies the stored text into the parameter item and marks the radio that value names.
 * onChoiceClicked reads that item, replaces value 1 and hands the new text to each listener,
 * leaving the other values as they were.
 */
#include "HvnFunctionInfoControl001aEETIPCAPTouchSwitch.h"

#include "CHVLog.h"
#include "FunctionParameterText.h"
#include "HvnFunctionInfoItem.h"

namespace {

// These names are used only in log lines and are indexed by the clicked radio, 0 or 1.
const wchar_t* const HANDLERS[] = {L"onRadioButtonSwitchTouchOnlyClicked", L"onRadioButtonSwitchTouchAndPenClicked"};

} // namespace

HvnFunctionInfoControl001aEETIPCAPTouchSwitch::HvnFunctionInfoControl001aEETIPCAPTouchSwitch(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch",
                                  {{L"m_radioButtonSwitchTouchOnly", nullptr},
                                   {L"m_radioButtonSwitchTouchAndPen", nullptr}},
                                  2)
{
}

void HvnFunctionInfoControl001aEETIPCAPTouchSwitch::show(const FuncData& record)
{
    if (!beginShow(record))
        return;
    gLog.log(L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch::show function->AppParameter:%s",
             record.AppParameter.c_str());
    // Kept hidden: the click handlers edit this text.
    if (m_itemParameter)
        m_itemParameter->setText(record.AppParameter);
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios)
        ShowWindow(radio->hwnd(), SW_SHOW);
    std::vector<std::wstring> values = splitString(record.AppParameter, L',');
    if (values.size() < 2) {
        gLog.log(L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch::show fail, switchParamValue.size()[%u] < 2",
                 static_cast<unsigned>(values.size()));
        // -1, which is what markedRadioChoice returns for a text with no value 1.
        mark(-1);
        return;
    }
    gLog.log(L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch::show switchParamValue:%s", values[1].c_str());
    mark(markedRadioChoice(m_functionCode, record.AppParameter));
}

void HvnFunctionInfoControl001aEETIPCAPTouchSwitch::onChoiceClicked(size_t index)
{
    // Both bounds are needed, because HANDLERS has two entries whatever m_radios holds.
    if (index >= m_radios.size() || index >= 2)
        return;
    if (!m_radios[index]->m_checked)
        mark(static_cast<int>(index));
    const wchar_t* handler = HANDLERS[index];
    // A copy: a listener may change the items.
    std::vector<ChangeListener> listeners = m_listeners;
    for (const ChangeListener& l : listeners) {
        // Read anew for each listener, so a listener that changed the item sets what the next one
        // starts from. For example, "1,Disable Touch Only,0" with index 1 becomes "1,Disable Both
        // Touch and Pen,0".
        std::wstring parameter = itemText(m_itemParameter);
        gLog.log(L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch::%s parameter:%s", handler, parameter.c_str());
        parameter = radioChoiceParameter(m_functionCode, index, parameter);
        gLog.log(L"HvnFunctionInfoControl001aEETIPCAPTouchSwitch::%s after modify, parameter:%s", handler,
                 parameter.c_str());
        if (l.callback)
            l.callback(l.context, itemText(m_itemFunction), itemText(m_itemAppPath), parameter);
    }
}
