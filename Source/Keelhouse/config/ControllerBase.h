// The rules of the configuration screen: receives the layers' events through
// the UI object and keeps the buttons, tiles and registry in step.
#pragma once

#include "QMRecords.h"

#include <string>

class ConfigurationUIBase;

// Base of the screen's controllers. It keeps the UI pointer without deleting it, and each event
// handler is virtual with an empty default here.
class ControllerBase {
public:
    ControllerBase() = default;
    virtual ~ControllerBase() = default;
    // Copying is deleted, so a controller and its UI pointer are never duplicated.
    ControllerBase(const ControllerBase&) = delete;
    ControllerBase& operator=(const ControllerBase&) = delete;

    // Must be given a non-null UI before init, which otherwise logs and fails.
    void setConfigurationUI(ConfigurationUIBase* ui) { m_configurationUI = ui; }
    ConfigurationUIBase* getConfigurationUI() const { return m_configurationUI; }

    bool init();

    virtual void handleActionButtonClickedEvent(int actionButtonType);
    virtual void handleWorkEnvironmentButtonClickedEvent(int workEnvironmentButtonType);
    virtual void handleHvnDeviceButtonClickedEvent(DWORD deviceButtonId, const FuncData* normal,
                                                   const FuncData* winlogon, const FuncData* fn);
    virtual void handleHvnFunctionTileClickedEvent(const FuncData* function);
    virtual void handleHvnFunctionInfoChangedEvent(const std::wstring& function, const std::wstring& appPath,
                                                   const std::wstring& parameter);
    virtual void refresh();

protected:
    // Fills the global gQMSettings; false when the registry read fails.
    bool loadQMSettings();

    ConfigurationUIBase* m_configurationUI = nullptr;
};
