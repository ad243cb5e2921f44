// The full-screen picture of the device: owns the eight layers, hands them
// the layout of the current resolution and routes their events to the
// controller.
#pragma once

#include "ConfigurationUIData.h"
#include "LayerBase.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

class ControllerBase;

const int CONFIGURATION_UI_LAYER_COUNT = 8;

class ConfigurationUIBase {
public:
    explicit ConfigurationUIBase(HWND ownerDlg);
    virtual ~ConfigurationUIBase();
    ConfigurationUIBase(const ConfigurationUIBase&) = delete;
    ConfigurationUIBase& operator=(const ConfigurationUIBase&) = delete;

    virtual bool loadData(const std::wstring& screenResolution);
    virtual bool create();
    virtual void destroy();
    virtual bool show(int orientation);
    virtual void onPaint(HDC dc);
    // The program-wide theme, newly chosen, to every layer and control where
    // they are; every window of the screen paints anew.
    void applyTheme();

    void setController(ControllerBase* controller) { m_controller = controller; }
    ControllerBase* getController() const { return m_controller; }
    HWND getOwnerDlg() const { return m_ownerDlg; }
    int getOrientation() const { return m_orientation; }
    const std::wstring& getScreenResolution() const { return m_screenResolution; }
    ConfigurationUIData& getData() { return m_ConfigurationUIData; }
    // The layer of TYPE, or null before create.
    LayerBase* getLayer(int type) const;
    size_t layerCount() const { return m_layers.size(); }

    // Forwarders of the layers' events to the controller (outside the mutex).
    static void onActionButtonClicked(void* context, int actionButtonType);
    static void onWorkEnvironmentButtonClicked(void* context, int workEnvironmentButtonType);
    static void onDeviceButtonClicked(void* context, DWORD deviceButtonId, const FuncData* normal,
                                      const FuncData* winlogon, const FuncData* fn);
    static void onFunctionTileClicked(void* context, const FuncData* function);
    static void onFunctionInfoChanged(void* context, const std::wstring& function, const std::wstring& appPath,
                                      const std::wstring& parameter);

protected:
    virtual bool newLayers();
    virtual bool createLayers();
    virtual void bindEvents();
    // Every window of the screen, the dialog and all its children, paints anew.
    void redrawAll();

    HWND m_ownerDlg;
    ConfigurationUIData m_ConfigurationUIData;
    std::vector<LayerBase*> m_layers;
    ControllerBase* m_controller;
    std::mutex m_mutex;
    std::wstring m_screenResolution;
    int m_orientation;
};
