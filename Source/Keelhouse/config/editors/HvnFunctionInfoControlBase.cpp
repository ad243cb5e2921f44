/*
 * Base of the function editors. It keeps the code, the three shared items set by setItems and the
 * change listeners, and gives the no-op defaults that editors override. Editors read the items
 * through itemText and report a new function, path and parameter through notify. modifyParameter
 * rewrites one value of a comma-separated parameter, and createButton and destroyButton give the
 * side buttons their common setup.
 */
#include "HvnFunctionInfoControlBase.h"

#include "CHVLog.h"
#include "HvnButton.h"
#include "HvnFunctionInfoItem.h"

// Items start null, so itemText yields empty text until setItems runs.
HvnFunctionInfoControlBase::HvnFunctionInfoControlBase(DWORD code)
    : m_functionCode(code), m_itemFunction(nullptr), m_itemAppPath(nullptr), m_itemParameter(nullptr),
      m_owner(nullptr), m_themeMode(0)
{
}

HvnFunctionInfoControlBase::~HvnFunctionInfoControlBase() = default;

bool HvnFunctionInfoControlBase::create(HWND, UINT*)
{
    return true;
}

void HvnFunctionInfoControlBase::destroy() {}

void HvnFunctionInfoControlBase::layout(const RECT&) {}

void HvnFunctionInfoControlBase::show(const FuncData& record)
{
    // Keeps a copy of the record shown last.
    m_function = record;
}

void HvnFunctionInfoControlBase::hide() {}

bool HvnFunctionInfoControlBase::setTheme(int mode)
{
    m_themeMode = mode;
    return true;
}

int HvnFunctionInfoControlBase::sideWidth(int, int) const
{
    return 0;
}

bool HvnFunctionInfoControlBase::modifyParameter(std::wstring& parameter, size_t valueIndex,
                                                 const std::wstring& newValue)
{
    if (parameter.empty()) {
        gLog.log(L"HvnFunctionInfoControlBase::modifyParameter fail, 0 == parameter.size()");
        return false;
    }
    // For example, "a,b,c" with index 1 and "x" becomes "a,x,c". Index 3 fails and PARAMETER stays
    // as it was.
    std::vector<std::wstring> values = splitString(parameter, L',');
    if (values.size() <= valueIndex) {
        gLog.log(L"HvnFunctionInfoControlBase::modifyParameter fail, values.size()[%u] <= valueIndex[%u]",
                 static_cast<unsigned>(values.size()), static_cast<unsigned>(valueIndex));
        return false;
    }
    values[valueIndex] = newValue;
    std::wstring rebuilt;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            rebuilt += L',';
        rebuilt += values[i];
    }
    parameter = rebuilt;
    gLog.log(L"HvnFunctionInfoControlBase::modifyParameter success, new parameter:%s", parameter.c_str());
    return true;
}

void HvnFunctionInfoControlBase::setItems(HvnFunctionInfoItem* function, HvnFunctionInfoItem* appPath,
                                          HvnFunctionInfoItem* parameter)
{
    m_itemFunction = function;
    m_itemAppPath = appPath;
    m_itemParameter = parameter;
}

void HvnFunctionInfoControlBase::addChangeListener(ChangeCallback callback, void* context)
{
    m_listeners.push_back(ChangeListener{callback, context});
}

void HvnFunctionInfoControlBase::notify(const std::wstring& function, const std::wstring& appPath,
                                        const std::wstring& appParameter)
{
    // Listeners without a callback are skipped.
    for (const ChangeListener& l : m_listeners)
        if (l.callback)
            l.callback(l.context, function, appPath, appParameter);
}

std::wstring HvnFunctionInfoControlBase::itemText(HvnFunctionInfoItem* item) const
{
    return item ? item->m_text : std::wstring();
}

bool HvnFunctionInfoControlBase::createButton(HvnButton& button, const wchar_t* caption, HWND parent, UINT* nextId,
                                              void (*onClick)(void*), void* context, const wchar_t* failLine)
{
    // Created with an empty rectangle; layout gives the button its place later.
    RECT empty = {};
    button.setText(caption);
    if (!button.create(parent, *nextId, empty, 0x5000400B)) {
        // FAIL_LINE is a format string that takes the error code.
        gLog.log(failLine, GetLastError());
        return false;
    }
    *nextId += 1;
    button.addClickListener(onClick, context);
    return true;
}

void HvnFunctionInfoControlBase::destroyButton(HvnButton& button)
{
    // Touch registration needs the window, so it is undone before destroy and only when a window
    // exists.
    if (button.hwnd())
        wl::unregisterTouchWindow(button.hwnd());
    button.destroy();
}
