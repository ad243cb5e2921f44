// The rules of the configuration screen: receives the layers' events through
// the UI object, keeps every button's three assignments, decides which
// buttons and tiles may be used, and stores the assignments on OK.
#pragma once

#include "ControllerPorts.h"
#include "QMReg.h"
#include "QMRecords.h"

#include <array>
#include <string>
#include <vector>

class ConfigurationUIBase;

const DWORD FUNCTION_CODE_FN = 0x03;
const DWORD FUNCTION_CODE_SECURITY = 0x0A;

class ControllerBase {
public:
    ControllerBase() = default;
    virtual ~ControllerBase() = default;
    ControllerBase(const ControllerBase&) = delete;
    ControllerBase& operator=(const ControllerBase&) = delete;

    void setConfigurationUI(ConfigurationUIBase* ui) { m_configurationUI = ui; }
    // The model the service judges stored assignments for (its night-vision rule).
    void setModelName(const std::wstring& modelName) { m_modelName = modelName; }
    ConfigurationUIBase* getConfigurationUI() const { return m_configurationUI; }

    bool init();

    // actionButtonType 1 OK, 2 Cancel, 3 Default.
    virtual void handleActionButtonClickedEvent(int actionButtonType);
    // workEnvironmentButtonType 0 Desktop, 1 WinLogon, 2 Fn.
    virtual void handleWorkEnvironmentButtonClickedEvent(int workEnvironmentButtonType);
    virtual void handleHvnDeviceButtonClickedEvent(DWORD deviceButtonId, const FuncData* normal,
                                                   const FuncData* winlogon, const FuncData* fn);
    virtual void handleHvnFunctionTileClickedEvent(const FuncData* function);
    virtual void handleHvnFunctionInfoChangedEvent(const std::wstring& function, const std::wstring& appPath,
                                                   const std::wstring& parameter);
    // The screen shown from hidden: the assignments reloaded from the
    // registry, every layer brought up to date.
    virtual void refresh();
    // The screen shown again while shown: every layer brought up to date
    // from the choices on it, nothing reloaded.
    void refreshKeepingChoices();
    // Settings changed "SecurityButtonProgramable" while the screen lives:
    // the Security buttons show and allow what the service now runs.
    void onSecuritySettingChanged();

    // The environment whose assignments are on screen (Desktop when none).
    int activeWorkEnvironment() const;

    // Where the machine's "SecurityButtonProgramable" is neither 0 nor 1,
    // the layout of the model's Security button gives the program-wide value
    // that Settings offers; asked again at each load of the settings until a
    // default record read whole answers it.
    void lookUpSecurityButton();

    // Called before a default record is read again, so that a test can
    // finish the record the screen waits for.
    static void setDefaultRereadHookForTest(void (*hook)());

protected:
    bool loadQMSettings();
    // The machine's default of button I in WT into DEF: read whole, waiting a
    // short while for a record the service is writing, and naming a function
    // the button can run there (DEFAULTS: its defaults so far, by
    // environment). False, with one log line, otherwise.
    bool readDefault(size_t i, DWORD wt, const FuncData* defaults, FuncData& def);
    // Button I's default of WT was read as readDefault reads it: only such a
    // default is ever chosen for the user.
    bool defaultRead(size_t i, DWORD wt) const;
    // "SecurityButtonProgramable" as the service has it in force, or puts it
    // in force at the user's settings event.
    DWORD securitySettingInForce();
    // The console user (this program's) is an administrator; asked once a load.
    bool consoleUserIsAdministrator();
    void loadBtnFunctionsFromReg();
    // Button I's defaults and current records, from the running basis.
    void loadButton(size_t i);
    // What OK's write came to.
    enum WriteOutcome { WRITE_DONE, WRITE_FAILED, WRITE_FAILED_PUT_BACK, WRITE_FAILED_NOT_PUT_BACK };
    // Stores every record the user changed, whole; in Device mode also the
    // ones shown from the user's key (not yet copied to the machine's), and
    // removes the user's records the screen did not show, older saves the
    // service would otherwise copy over the machine's. When one step fails,
    // the keys changed before it are put back as they were.
    WriteOutcome writeBtnFunctionsToReg();
    // In Device mode, a user who is not an administrator is told once that
    // the programs they chose were not saved, and those choices go back to
    // what was stored; the other choices stay.
    void keepProgramsForAdministrators();
    // Button I's record in WT was chosen by the user or differs from the
    // one loaded for it.
    bool changedSinceLoad(size_t i, DWORD wt) const;
    void touch(size_t i, DWORD wt);
    // The user's choice for button I in WT.
    void chooseFunction(size_t i, DWORD wt, const FuncData& function);
    void ensureLoaded();
    void applyTilePanelRule(bool withExclusions);
    void updateTileExclusions();
    void updateFnWorkEnvironmentButton();
    void enableDeviceButtonsForWorkEnvironment();
    void setSelectedButtonCurrentFunctionOnWorkEnvironmentFn(const FuncData& function);
    void showWorkEnvironmentFunctions(int wt);
    void showSelectedFunction(int wt);
    HWND ownerDialog() const;

    ConfigurationUIBase* m_configurationUI = nullptr;
    DeviceButtonsPort* m_layerDeviceButton = nullptr;
    WorkEnvironmentPort* m_layerPanelWorkEnvironment = nullptr;
    FunctionTilesPort* m_layerPanelFunctionTile = nullptr;
    FunctionInfoPort* m_layerPanelFunctionInfo = nullptr;
    QMReg m_qmReg;
    std::wstring m_modelName;

    // Each button's record per environment as the screen showed it when
    // loaded: OK stores only the records that differ from it, so a stored
    // one the user left alone (an unreadable one, or another
    // administrator's newer one) is not written over.
    std::vector<std::array<FuncData, WT_COUNT>> m_loaded;
    // The records the user chose since (a tile, an editor's change).
    std::vector<std::array<bool, WT_COUNT>> m_touched;
    // Each button's defaults as loaded: true where readDefault read it.
    std::vector<std::array<bool, WT_COUNT>> m_defaultRead;
    // Until when a load waits for default records being written (0: none met yet).
    ULONGLONG m_defaultSettleUntil = 0;
    // The records shown from the user's own key (HKEY_CURRENT_USER) when
    // loaded: the screen's choice, so OK keeps them whether or not the user
    // touched them.
    std::vector<std::array<bool, WT_COUNT>> m_shownFromUser;
    // The basis of the loaded records: the running service's.
    bool m_userBased = false;
    // The Security setting the loaded records were judged by.
    DWORD m_securitySetting = QM_UNSET;
    int m_administrator = -1;
};

// An assignment that names no function: never shown as one, never stored.
bool isEmptyFunction(const FuncData& function);
