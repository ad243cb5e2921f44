/*
 * Starts the configuration screen's controller. init needs the UI object to be set first, then
 * loads the shared settings into gQMSettings and fills an unset theme mode with 0. All the event
 * handlers are empty in this class.
 */
#include "ControllerBase.h"

#include "CHVLog.h"
#include "QMReg.h"
#include "TunewellGlobals.h"


bool ControllerBase::init()
{
    if (!m_configurationUI) {
        gLog.log(L"ControllerBase::init fail, NULL == m_configurationUI");
        return false;
    }
    // The result is not checked: init returns true once the UI is set, whether or not the settings
    // could be read.
    loadQMSettings();
    return true;
}

bool ControllerBase::loadQMSettings()
{
    QMReg reg;
    if (!reg.readQMSettings(gQMSettings)) {
        gLog.log(L"ControllerBase::loadQMSettings m_qmReg.readQMSettings fail");
        return false;
    }
    // A theme mode still QM_UNSET after the read becomes 0, so later readers of gQMSettings get
    // mode 0 instead of the unset marker.
    if (gQMSettings.themeMode == QM_UNSET)
        gQMSettings.themeMode = 0;
    gLog.log(L"ControllerBase::loadQMSettings settingBased=%s securityButtonProgramable=%d themeMode=%d",
             gQMSettings.settingBased, gQMSettings.securityButtonProgramable, gQMSettings.themeMode);
    return true;
}

// The screen's buttons, tiles and panels are not built yet: nothing to act on.
void ControllerBase::handleActionButtonClickedEvent(int) {}
void ControllerBase::handleWorkEnvironmentButtonClickedEvent(int) {}
void ControllerBase::handleHvnDeviceButtonClickedEvent(DWORD, const FuncData*, const FuncData*, const FuncData*) {}
void ControllerBase::handleHvnFunctionTileClickedEvent(const FuncData*) {}
void ControllerBase::handleHvnFunctionInfoChangedEvent(const std::wstring&, const std::wstring&, const std::wstring&) {}
void ControllerBase::refresh() {}
