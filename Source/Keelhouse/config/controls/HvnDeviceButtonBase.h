// A hardware button on the configuration screen: its assignments for the
// three work environments, the function it shows, its place per orientation.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <string>
#include <vector>

class HvnDeviceButtonBase {
public:
    // Context, button id and fresh copies of the current Normal, Winlogon and
    // Fn records (the shape of the UI object's forwarder).
    typedef void (*ClickCallback)(void* context, DWORD buttonId, const FuncData* normal, const FuncData* winlogon,
                                  const FuncData* fn);
    struct ClickListener {
        ClickCallback callback;
        void* context;
    };

    HvnDeviceButtonBase();
    virtual ~HvnDeviceButtonBase();
    HvnDeviceButtonBase(const HvnDeviceButtonBase&) = delete;
    HvnDeviceButtonBase& operator=(const HvnDeviceButtonBase&) = delete;

    // The current record of work environment 0, 1 or 2; null for another value.
    FuncData* getCurrentFunction(int workEnvironmentType);
    void setCurrentFunction(int workEnvironmentType, const FuncData& record);

    virtual bool create(const RECT& rect, HWND parent, int id);
    virtual void destory();
    virtual bool enable(bool on);
    virtual bool isEnaled();
    virtual bool select(bool on);
    virtual bool isSelected();
    virtual bool setProgramable(bool on);
    virtual bool isProgramable();
    virtual bool moveToOrientationRect(int orientation);
    virtual bool setShowFunction(const FuncData& record);
    virtual void setTextHeight(int height);
    virtual int getTextHeight();
    virtual bool setTheme(int mode);
    virtual void setExcludeFunctionIds(const std::wstring& ids);
    virtual std::wstring getExcludeFunctionIds();

    void addClickListener(ClickCallback callback, void* context);

    int m_orientation;
    bool m_enabled;
    bool m_isProgramable;
    // Index = orientation 0..3; the layer sets [0], the others are worked out.
    RECT m_rects[4];
    int m_buttonId;
    FuncData m_defaultNormal, m_defaultWinlogon, m_defaultFn;
    FuncData m_currentNormal, m_currentWinlogon, m_currentFn;
    FuncData m_showFunction;
    int m_themeMode;
    std::wstring m_excludeFunctionIds;
    std::vector<ClickListener> m_deviceClickListeners;
};
