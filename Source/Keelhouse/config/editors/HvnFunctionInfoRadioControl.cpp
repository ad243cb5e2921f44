/*
 * Puts one radio button per choice on the Parameter item, marks the choice that the record's
 * AppParameter names, and turns a tap on an unmarked choice into a notification that carries that
 * choice's text as the new AppParameter. The texts come from radioChoicesOf for the code;
 * m_choices only supplies names for the log lines. Each click reaches onChoiceClicked through a
 * Tap that pairs the editor with the index. The radios are children of the Parameter item's
 * window, so setItems must come before create.
 */
#include "HvnFunctionInfoRadioControl.h"

#include "CHVLog.h"
#include "FunctionParameterText.h"
#include "HvnFunctionInfoItem.h"
#include "HvnTheme.h"
#include "LayerBase.h"
#include "WlPaint.h"

HvnFunctionInfoRadioControl::HvnFunctionInfoRadioControl(DWORD code, const wchar_t* className,
                                                         std::vector<Choice> choices, int k)
    : HvnFunctionInfoControlBase(code), m_className(className), m_choices(std::move(choices)), m_k(k > 0 ? k : 1)
{
}

HvnFunctionInfoRadioControl::~HvnFunctionInfoRadioControl()
{
    destroy();
}

bool HvnFunctionInfoRadioControl::create(HWND, UINT* nextId)
{
    const std::vector<std::wstring>& texts = radioChoicesOf(m_functionCode);
    HWND itemWindow = m_itemParameter ? m_itemParameter->hwnd() : nullptr;
    // The loop stops at the shorter of the two lists, so every radio has both a Choice and a text.
    for (size_t i = 0; i < m_choices.size() && i < texts.size(); ++i) {
        std::unique_ptr<HvnRadioButton> radio(new HvnRadioButton());
        RECT empty = {};
        // The radios are made with an empty rect; layout gives them their size and place.
        if (!radio->Create(L"", 0x5000400B, empty, itemWindow, *nextId)) {
            gLog.log(L"%s::create %s.Create fail, GetLastError=%d", m_className, m_choices[i].member, GetLastError());
            return false;
        }
        *nextId += 1;
        radio->m_textHeight = m_itemParameter ? m_itemParameter->m_textHeight : 0;
        radio->setText(texts[i]);
        radio->m_checked = FALSE;
        // Each Tap is a separate heap object owned by m_taps, so the context pointer handed to the
        // radio does not move when the vector grows.
        std::unique_ptr<Tap> tap(new Tap{this, i});
        radio->addClickListener(&HvnFunctionInfoRadioControl::onRadioClicked, tap.get());
        m_taps.push_back(std::move(tap));
        m_radios.push_back(std::move(radio));
    }
    return true;
}

void HvnFunctionInfoRadioControl::destroy()
{
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios)
        radio->destroy();
}

void HvnFunctionInfoRadioControl::layout(const RECT&)
{
    if (!m_itemParameter)
        return;
    int th = m_itemParameter->m_textHeight;
    const RECT& v = m_itemParameter->m_valueRect;
    // The last radio ends inside the item's outline, not at its edge.
    int w = (m_itemParameter->valueControlsRight() - v.left - th) / m_k;
    for (size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i]->m_textHeight = th;
        MoveWindow(m_radios[i]->hwnd(), v.left + th + static_cast<int>(i) * w, v.top + 5, w, v.bottom - v.top - 10,
                   TRUE);
    }
}

bool HvnFunctionInfoRadioControl::beginShow(const FuncData& record)
{
    // Without an owner, the mode stored by the last setTheme is used.
    int theme = m_owner ? m_owner->getThemeMode() : m_themeMode;
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios)
        radio->m_backgroundColor = hvn::background(theme);
    // The base show runs before the code check, so it sees every record; a record of another code
    // then leaves the radios hidden or shown as they were.
    HvnFunctionInfoControlBase::show(record);
    if (record.FunctionCode != m_functionCode)
        return false;
    if (m_itemParameter) {
        // The item's own value text is turned off so it does not draw underneath the radios.
        m_itemParameter->m_showText = FALSE;
        // The item and the radios on it.
        RedrawWindow(m_itemParameter->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    return true;
}

void HvnFunctionInfoRadioControl::show(const FuncData& record)
{
    if (!beginShow(record))
        return;
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios)
        ShowWindow(radio->hwnd(), SW_SHOW);
    // markedRadioChoice picks the index to mark from the record's parameter.
    mark(markedRadioChoice(m_functionCode, record.AppParameter));
}

void HvnFunctionInfoRadioControl::hide()
{
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios)
        ShowWindow(radio->hwnd(), SW_HIDE);
}

bool HvnFunctionInfoRadioControl::setTheme(int mode)
{
    HvnFunctionInfoControlBase::setTheme(mode);
    for (std::unique_ptr<HvnRadioButton>& radio : m_radios) {
        radio->m_backgroundColor = hvn::background(mode);
        radio->m_foregroundColor = hvn::foreground(mode);
    }
    return true;
}

int HvnFunctionInfoRadioControl::markedChoice() const
{
    for (size_t i = 0; i < m_radios.size(); ++i)
        if (m_radios[i]->m_checked)
            return static_cast<int>(i);
    return -1;
}

void HvnFunctionInfoRadioControl::mark(int index)
{
    // -1 clears every mark: a parameter no choice names shows none, and any
    // choice can then be taken.
    for (size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i]->m_checked = static_cast<int>(i) == index ? TRUE : FALSE;
        wl::repaint(m_radios[i]->hwnd());
    }
}

void HvnFunctionInfoRadioControl::onChoiceClicked(size_t index)
{
    // m_radios is never longer than m_choices or the text list, so this one check also keeps both
    // lookups below in range.
    if (index >= m_radios.size())
        return;
    if (m_choices[index].handler)
        gLog.log(L"%s::%s", m_className, m_choices[index].handler);
    // A tap on the choice that is already marked changes nothing and sends no notification.
    if (m_radios[index]->m_checked)
        return;
    mark(static_cast<int>(index));
    // The Function and AppPath items' current texts go out unchanged; only the parameter becomes
    // the tapped choice's text.
    notify(itemText(m_itemFunction), itemText(m_itemAppPath), radioChoicesOf(m_functionCode)[index]);
}

void HvnFunctionInfoRadioControl::onRadioClicked(void* context)
{
    Tap* tap = static_cast<Tap*>(context);
    tap->editor->onChoiceClicked(tap->index);
}
