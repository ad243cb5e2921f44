// Parameter editor of one function code on the function info panel: turns
// the user's choice into the function's AppParameter (and AppPath) texts and
// hands them to its listeners. The plain base edits nothing.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <string>
#include <vector>

class HvnButton;
class HvnFunctionInfoItem;
class LayerBase;

class HvnFunctionInfoControlBase {
public:
    // Context, Function item text, AppPath, AppParameter (the shape of the UI
    // object's forwarder).
    typedef void (*ChangeCallback)(void* context, const std::wstring& function, const std::wstring& appPath,
                                   const std::wstring& appParameter);
    struct ChangeListener {
        ChangeCallback callback;
        void* context;
    };

    explicit HvnFunctionInfoControlBase(DWORD code);
    virtual ~HvnFunctionInfoControlBase();
    HvnFunctionInfoControlBase(const HvnFunctionInfoControlBase&) = delete;
    HvnFunctionInfoControlBase& operator=(const HvnFunctionInfoControlBase&) = delete;

    // NEXT_ID is the next free control id; each control created takes one.
    virtual bool create(HWND parent, UINT* nextId);
    virtual void destroy();
    virtual void layout(const RECT& panelRect);
    virtual void show(const FuncData& record);
    virtual void hide();
    virtual bool setTheme(int mode);
    // How far the editor's controls reach right of the items (their gap
    // included) when a row is ROW_HEIGHT high with TEXT_HEIGHT text: the
    // panel keeps that much room free for them.
    virtual int sideWidth(int rowHeight, int textHeight) const;

    // PARAMETER with its comma-separated value VALUE_INDEX replaced by
    // NEW_VALUE; false (PARAMETER unchanged) when it has no such value.
    static bool modifyParameter(std::wstring& parameter, size_t valueIndex, const std::wstring& newValue);

    void setItems(HvnFunctionInfoItem* function, HvnFunctionInfoItem* appPath, HvnFunctionInfoItem* parameter);
    void setOwner(LayerBase* owner) { m_owner = owner; }
    void addChangeListener(ChangeCallback callback, void* context);
    DWORD functionCode() const { return m_functionCode; }

protected:
    // Calls every listener, in the order added.
    void notify(const std::wstring& function, const std::wstring& appPath, const std::wstring& appParameter);
    // ITEM's text; empty without an item.
    std::wstring itemText(HvnFunctionInfoItem* item) const;
    // A push button of the editor named CAPTION on PARENT, taking the next
    // id, calling ON_CLICK with CONTEXT; false after FAIL_LINE (a log format
    // that takes the error).
    static bool createButton(HvnButton& button, const wchar_t* caption, HWND parent, UINT* nextId,
                             void (*onClick)(void*), void* context, const wchar_t* failLine);
    static void destroyButton(HvnButton& button);

    DWORD m_functionCode;
    FuncData m_function;
    HvnFunctionInfoItem* m_itemFunction;
    HvnFunctionInfoItem* m_itemAppPath;
    HvnFunctionInfoItem* m_itemParameter;
    std::vector<ChangeListener> m_listeners;
    LayerBase* m_owner;
    int m_themeMode;
};
