/*
 * Keeps the device-button screen in step with the stored button assignments and writes the user's
 * choices back. init binds four of the screen's layers through their ports, and every handler then
 * works through them. loadBtnFunctionsFromReg fills tables per button and work environment: the
 * record loaded, whether it was touched, whether it was shown from the user's key, and whether its
 * default was read. The write and reset paths compare against these tables. ensureLoaded sizes
 * them from what the buttons hold when no load has happened, and saving writes changed records
 * with a backup of each key, putting every written key back if one step fails.
 */
#include "ControllerBase.h"

#include "AssignmentBackup.h"
#include "AssignmentRules.h"
#include "CCommunicateKeelhouse.h"
#include "CHVLog.h"
#include "CTunewellDlg.h"
#include "ConfigurationUIBase.h"
#include "TunewellGlobals.h"
#include "WhatRuns.h"
#include "WlModal.h"

#include <utility>

// A function counts as empty only with code 0 and no name, so a code-0 function that has a name is
// not empty.
bool isEmptyFunction(const FuncData& function)
{
    return function.FunctionCode == 0 && function.Name.empty();
}

HWND ControllerBase::ownerDialog() const
{
    return m_configurationUI ? m_configurationUI->getOwnerDlg() : nullptr;
}

namespace {

// The UI's layer TYPE as the port the controller works with it through, or
// null after FAIL_LINE.
template <class Port>
Port* layerPort(ConfigurationUIBase& ui, int type, const wchar_t* failLine)
{
    // dynamic_cast yields null both for a missing layer and for one that does not implement Port,
    // so either case logs FAIL_LINE.
    Port* port = dynamic_cast<Port*>(ui.getLayer(type));
    if (!port)
        gLog.log(failLine);
    return port;
}

} // namespace

bool ControllerBase::init()
{
    if (!m_configurationUI) {
        gLog.log(L"ControllerBase::init fail, NULL == m_configurationUI");
        return false;
    }
    // Each port is bound in turn, and the first missing one ends init with false; ports bound
    // before it stay set.
    m_layerDeviceButton = layerPort<DeviceButtonsPort>(
        *m_configurationUI, 2, L"ControllerBase::init fail, NULL == m_layerDeviceButton");
    if (!m_layerDeviceButton)
        return false;
    m_layerPanelWorkEnvironment = layerPort<WorkEnvironmentPort>(
        *m_configurationUI, 4, L"ControllerBase::init fail, NULL == m_layerPanelWorkEnvironment");
    if (!m_layerPanelWorkEnvironment)
        return false;
    m_layerPanelFunctionTile = layerPort<FunctionTilesPort>(
        *m_configurationUI, 5, L"ControllerBase::init fail, NULL == m_layerPanelFunctionTile");
    if (!m_layerPanelFunctionTile)
        return false;
    m_layerPanelFunctionInfo = layerPort<FunctionInfoPort>(
        *m_configurationUI, 6, L"ControllerBase::init fail, NULL == m_layerPanelFunctionInfo");
    if (!m_layerPanelFunctionInfo)
        return false;
    // Settings are read after the device-button port is bound because the Security lookup inside
    // them reads that layer; a failed read is logged but does not stop init.
    loadQMSettings();
    // The setting in force can differ from the one just read, since the user's own newer settings
    // may have been taken.
    m_securitySetting = securitySettingInForce();

    // The screen opens on the normal work environment with its tiles, and the first button is
    // selected if there is one.
    m_layerPanelWorkEnvironment->selectWorkEnvironment(WT_NORMAL);
    m_layerPanelFunctionTile->showWorkEnvironmentTiles(WT_NORMAL);
    if (m_layerDeviceButton->buttonCount() > 0)
        m_layerDeviceButton->selectButton(m_layerDeviceButton->buttonId(0));
    return true;
}

bool ControllerBase::loadQMSettings()
{
    // On a failed read the Security lookup and the theme default are skipped, and gQMSettings
    // keeps what it already held.
    if (!m_qmReg.readQMSettings(gQMSettings)) {
        gLog.log(L"ControllerBase::loadQMSettings m_qmReg.readQMSettings fail");
        return false;
    }
    lookUpSecurityButton();
    if (gQMSettings.themeMode == QM_UNSET)
        gQMSettings.themeMode = 0;
    gLog.log(L"ControllerBase::loadQMSettings settingBased=%s securityButtonProgramable=%d themeMode=%d",
             gQMSettings.settingBased, gQMSettings.securityButtonProgramable, gQMSettings.themeMode);
    return true;
}

void ControllerBase::lookUpSecurityButton()
{
    // Unset, or a value the service does not take as one: the Security
    // button's own layout decides, once its default is read.
    if (!m_layerDeviceButton || gQMSettings.securityButtonProgramable == 0 ||
        gQMSettings.securityButtonProgramable == 1)
        return;
    // The settle window for default reads starts afresh for this scan.
    m_defaultSettleUntil = 0;
    // Only the first button whose normal default reads whole with the Security function code
    // decides; with no such button the setting stays as it was.
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i) {
        FuncData normal;
        // No earlier defaults are passed, so the default is judged on its own record alone.
        if (readDefault(i, WT_NORMAL, nullptr, normal) && normal.FunctionCode == FUNCTION_CODE_SECURITY) {
            gQMSettings.securityButtonProgramable = m_layerDeviceButton->isProgramable(i) ? 1 : 0;
            gLog.log(L"ControllerBase::lookUpSecurityButton Button%d is the Security button, "
                     L"securityButtonProgramable=%d",
                     m_layerDeviceButton->buttonId(i), gQMSettings.securityButtonProgramable);
            return;
        }
    }
}

namespace {

// Called before each re-read pause when set, so a test can change the record while readDefault
// waits.
void (*gDefaultRereadHook)() = nullptr;

// The service writes a record in a few milliseconds: a load waits this long
// in all for the default records it finds being written.
const ULONGLONG kDefaultSettleMs = 500;
// The pause between re-reads of a record still missing or changing; with the 500 ms window this
// gives at most about fifty re-reads in one window.
const DWORD kDefaultRereadPauseMs = 10;

} // namespace

void ControllerBase::setDefaultRereadHookForTest(void (*hook)())
{
    gDefaultRereadHook = hook;
}

// Reads button I's default record for WT from the machine hive, re-reading while it is missing or
// being written, and returns true only when the record was read whole and AssignmentRules finds
// that it names a function the button runs there.
bool ControllerBase::readDefault(size_t i, DWORD wt, const FuncData* defaults, FuncData& def)
{
    const DWORD id = m_layerDeviceButton->buttonId(i);
    RecordRead found = RecordRead::NotRead;
    for (;;) {
        found = m_qmReg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, id, def);
        if (found != RecordRead::ValueMissing && found != RecordRead::Changing)
            break;
        const ULONGLONG now = GetTickCount64();
        // The deadline is set by the first missing or changing record after a reset and is shared
        // by every later read until the next reset, so 500 ms bounds the whole load: a first miss
        // at tick 1000 sets 1500, and a record still changing at tick 1510 is given up after one
        // read.
        if (m_defaultSettleUntil == 0)
            m_defaultSettleUntil = now + kDefaultSettleMs;
        if (now >= m_defaultSettleUntil)
            break;
        if (gDefaultRereadHook)
            gDefaultRereadHook();
        Sleep(kDefaultRereadPauseMs);
    }
    std::wstring why;
    // NotRead means no record could be read at all; any other result than Whole, including one
    // still missing or changing when the deadline passed, counts as not read whole.
    if (found != RecordRead::Whole) {
        why = found == RecordRead::NotRead ? L"no default record could be read"
                                           : L"its default record was not read whole";
    } else {
        FuncData known[WT_COUNT];
        // Only the defaults of environments before WT are copied in, and only when DEFAULTS is
        // given; the same array serves as both defaults and taken records of the check.
        for (DWORD earlier = WT_NORMAL; earlier < wt && defaults; ++earlier)
            known[earlier] = defaults[earlier];
        const AssignmentRules::ButtonRecords button = {id, known, known};
        // WHY is filled by the check when it refuses and is added to the logged reason.
        if (AssignmentRules::defaultRunsThere(CQMXml::getInstance(), button, wt, def, &why))
            return true;
        why = L"its default record names no function it runs there, " + why;
    }
    gLog.log(L"ControllerBase::readDefault Button%d wt=%d %s: the layout's default shown, never stored", id, wt,
             why.c_str());
    return false;
}

bool ControllerBase::defaultRead(size_t i, DWORD wt) const
{
    // False before any load has sized m_defaultRead and for an index or environment out of range,
    // so callers may ask without checking.
    return i < m_defaultRead.size() && wt < WT_COUNT && m_defaultRead[i][wt];
}

int ControllerBase::activeWorkEnvironment() const
{
    // No panel, or no environment selected (a negative value), reads as the normal environment.
    int wt = m_layerPanelWorkEnvironment ? m_layerPanelWorkEnvironment->selectedWorkEnvironment() : -1;
    return wt < 0 ? static_cast<int>(WT_NORMAL) : wt;
}

namespace {

// The device file's function of CODE, one listed for WT first; null when the
// file has none.
const FuncData* functionOfCode(const CQMXml& model, DWORD wt, DWORD code)
{
    // A function listed for WT wins over one with the same code elsewhere in the device file; null
    // entries of the full list are skipped.
    for (const FuncData* f : AssignmentRules::listedFunctions(model, wt))
        if (f->FunctionCode == code)
            return f;
    for (const std::unique_ptr<FuncData>& f : model.m_functions)
        if (f && f->FunctionCode == code)
            return f.get();
    return nullptr;
}

} // namespace

bool ControllerBase::consoleUserIsAdministrator()
{
    // Asked once and cached as 1 or 0, with -1 meaning not yet asked; a failed query caches as not
    // administrator until a reload or Security change resets it.
    if (m_administrator < 0) {
        wchar_t sid[QMREG_KEY_CAPACITY] = {};
        bool administrator = false;
        m_administrator = m_qmReg.getCurrentUser(sid, &administrator) && administrator ? 1 : 0;
    }
    return m_administrator == 1;
}

DWORD ControllerBase::securitySettingInForce()
{
    // The machine's copy holds what the service put in force; the user's own
    // newer settings are what it puts in force at their event (or its next
    // start), by the service's rule.
    QMSettings machine, own, taken;
    FILETIME machineWritten = {}, ownWritten = {};
    m_qmReg.readQMSettings(machine, &machineWritten);
    bool userTaken = false;
    // Only user settings that can be read, and that the rule finds the service has taken, count;
    // otherwise the machine's copy alone decides.
    if (m_qmReg.readOwnQMSettings(own, &ownWritten)) {
        std::wstring why;
        userTaken = AssignmentRules::usersSettingsTaken(own, ownWritten, machineWritten, consoleUserIsAdministrator(),
                                                        &taken, &why);
    }
    DWORD setting = AssignmentRules::securitySettingInForce(machine, userTaken, taken);
    gLog.log(L"ControllerBase::securitySettingInForce SecurityButtonProgramable=%d", setting);
    return setting;
}

void ControllerBase::loadBtnFunctionsFromReg()
{
    // The basis the running service works on: the machine's copy may already
    // hold another that only its next start takes. The Security setting is
    // the one in force now, whoever changed it since this program started.
    m_userBased = m_qmReg.runningServiceIsUserBased();
    // The administrator answer and the Security setting are worked out anew on each load, so a
    // change since the last load is seen.
    m_administrator = -1;
    m_securitySetting = securitySettingInForce();
    // All four tables are resized to the current button count and cleared, so their indexes match
    // the layer's buttons and ensureLoaded then finds the sizes right.
    m_loaded.assign(m_layerDeviceButton->buttonCount(), std::array<FuncData, WT_COUNT>());
    m_touched.assign(m_layerDeviceButton->buttonCount(), std::array<bool, WT_COUNT>());
    m_shownFromUser.assign(m_layerDeviceButton->buttonCount(), std::array<bool, WT_COUNT>());
    m_defaultRead.assign(m_layerDeviceButton->buttonCount(), std::array<bool, WT_COUNT>());
    m_defaultSettleUntil = 0;
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
        loadButton(i);
}

// Reads and judges one button's records for every work environment, updates what the layer holds,
// and records the result as the loaded state.
void ControllerBase::loadButton(size_t i)
{
    const CQMXml& model = CQMXml::getInstance();
    AssignmentRules::Standing standing;
    standing.userBased = m_userBased;
    standing.securitySetting = m_securitySetting;
    standing.nightVision = AssignmentRules::nightVisionRuleApplies(m_modelName);
    // A callback, so the administrator query runs only when the rule needs it, and then at most
    // once through the cache.
    standing.consoleUserIsAdministrator = [this] { return consoleUserIsAdministrator(); };
    DWORD id = m_layerDeviceButton->buttonId(i);
    FuncData defaults[WT_COUNT], taken[WT_COUNT];
    for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
        // Only the service knows the device's defaults (it adjusts some for
        // the device): one it has not written whole leaves the layout's own
        // on the screen, which is never chosen for the user.
        FuncData def;
        // DEFAULTS holds only the environments before WT at this point, so each default is judged
        // against the earlier ones.
        m_defaultRead[i][wt] = readDefault(i, wt, defaults, def);
        if (m_defaultRead[i][wt])
            m_layerDeviceButton->setDefaultFunction(i, wt, def);
        // Whether read or not, the layer's default (the read one or the layout's) is what the
        // judgement below uses.
        defaults[wt] = m_layerDeviceButton->defaultFunction(i, wt);
    }
    // TAKEN fills in environment order, so judging WT sees what earlier environments resolved to
    // and default-constructed records after it.
    const AssignmentRules::ButtonRecords judged = {id, defaults, taken};
    for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
        // Both hives, judged as the service judges them: the screen shows
        // what a press runs (in Device mode a user's newer record until the
        // service has copied it, as the copy then runs it).
        const AssignmentRules::StoredRecord machine = AssignmentRules::readCurrent(m_qmReg, HKEY_LOCAL_MACHINE, wt, id);
        const AssignmentRules::StoredRecord user = AssignmentRules::readCurrent(m_qmReg, HKEY_CURRENT_USER, wt, id);
        AssignmentRules::Outcome o = AssignmentRules::whatRuns(model, judged, wt, machine, user, standing);
        if (!o.machineRefused.empty())
            gLog.log(L"ControllerBase::loadBtnFunctionsFromReg Button%d wt=%d %s, the default shown", id, wt,
                     o.machineRefused.c_str());
        gLog.log(L"ControllerBase::loadBtnFunctionsFromReg Button%d wt=%d %s%s, shown", id, wt, o.why.c_str(),
                 o.note.c_str());
        FuncData current = o.record;
        // A record runs as its function code defines it, whatever name it
        // was stored with: it is shown, and stored once edited, by that
        // function's name.
        const FuncData* function =
            o.source != AssignmentRules::Source::Default ? functionOfCode(model, wt, current.FunctionCode) : nullptr;
        if (function && function->Name != current.Name) {
            gLog.log(L"ControllerBase::loadBtnFunctionsFromReg Button%d wt=%d stored as %s, shown as %s by its "
                     L"FunctionCode:0x%04x",
                     id, wt, current.Name.c_str(), function->Name.c_str(), current.FunctionCode);
            current.Name = function->Name;
        }
        // An unreadable default leaves the button what it has rather than an
        // empty assignment that OK would store as function 0.
        if (!isEmptyFunction(current))
            m_layerDeviceButton->setCurrentFunction(i, wt, current);
        // What the layer now holds, replaced or kept, becomes the loaded record and clears change
        // tracking for this slot.
        taken[wt] = m_layerDeviceButton->currentFunction(i, wt);
        m_loaded[i][wt] = taken[wt];
        m_touched[i][wt] = false;
        // Remembered because a machine-wide save must carry a record shown from the user's key
        // even when it is untouched.
        m_shownFromUser[i][wt] = o.source == AssignmentRules::Source::User;
    }
}

void ControllerBase::onSecuritySettingChanged()
{
    if (!m_layerDeviceButton)
        return;
    // The tables must be sized before loadButton writes into them by index.
    ensureLoaded();
    // The Security buttons show again what the service runs under the new
    // setting: a locked one its default, an unlocked one its stored record;
    // the other buttons keep the choices on the screen.
    m_administrator = -1;
    m_securitySetting = securitySettingInForce();
    // Only buttons whose normal default code the Security setting decides are reloaded and lose
    // unsaved choices; the others keep theirs.
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i) {
        bool programmable = false;
        if (AssignmentRules::securitySettingDecides(m_layerDeviceButton->defaultFunction(i, WT_NORMAL).FunctionCode,
                                                    m_securitySetting, &programmable)) {
            gLog.log(L"ControllerBase::onSecuritySettingChanged Button%d programmable=%d, reloaded",
                     m_layerDeviceButton->buttonId(i), programmable ? 1 : 0);
            loadButton(i);
        }
    }
    // Redisplays without re-reading, so the other buttons' choices stay on screen and in the
    // change tracking.
    refreshKeepingChoices();
}

// Before any load (a screen not yet refreshed), what the buttons hold counts
// as loaded.
void ControllerBase::ensureLoaded()
{
    // The tables count as loaded once their size matches the button count, so after a full load,
    // or after this has run once, it does nothing while the count stays the same.
    size_t n = m_layerDeviceButton->buttonCount();
    if (m_loaded.size() == n)
        return;
    // No records are read here: m_defaultRead stays all false, so a reset to defaults keeps every
    // stored record, and what the buttons show becomes the loaded state.
    m_userBased = m_qmReg.runningServiceIsUserBased();
    m_loaded.assign(n, std::array<FuncData, WT_COUNT>());
    m_touched.assign(n, std::array<bool, WT_COUNT>());
    m_shownFromUser.assign(n, std::array<bool, WT_COUNT>());
    m_defaultRead.assign(n, std::array<bool, WT_COUNT>());
    for (size_t i = 0; i < n; ++i)
        for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt)
            m_loaded[i][wt] = m_layerDeviceButton->currentFunction(i, wt);
}

void ControllerBase::chooseFunction(size_t i, DWORD wt, const FuncData& function)
{
    // The snapshot must come before the change, or the new choice would become the loaded record
    // and changedSinceLoad would miss it.
    ensureLoaded();
    m_layerDeviceButton->setCurrentFunction(i, wt, function);
}

void ControllerBase::touch(size_t i, DWORD wt)
{
    ensureLoaded();
    // A touched slot is written even when its record equals the loaded one.
    if (i < m_touched.size() && wt < WT_COUNT)
        m_touched[i][wt] = true;
}

bool ControllerBase::changedSinceLoad(size_t i, DWORD wt) const
{
    // Indexes are not checked, so a load or ensureLoaded must already have sized the tables.
    return m_touched[i][wt] ||
           !AssignmentRules::sameRecord(m_layerDeviceButton->currentFunction(i, wt), m_loaded[i][wt]);
}

void ControllerBase::showWorkEnvironmentFunctions(int wt)
{
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
        m_layerDeviceButton->showFunction(i, m_layerDeviceButton->currentFunction(i, static_cast<DWORD>(wt)));
}

// Tiles and information panel follow the selected button's function of WT.
void ControllerBase::showSelectedFunction(int wt)
{
    int sel = m_layerDeviceButton->selectedButton();
    if (sel < 0)
        return;
    FuncData f = m_layerDeviceButton->currentFunction(static_cast<size_t>(sel), static_cast<DWORD>(wt));
    m_layerPanelFunctionTile->selectTilesByFunctionCode(f.FunctionCode);
    m_layerPanelFunctionInfo->showFunction(f);
}

void ControllerBase::refresh()
{
    if (!m_layerDeviceButton)
        return;
    loadBtnFunctionsFromReg();
    refreshKeepingChoices();
}

// Redisplays from the layer's current functions without reading the registry, in order: button
// faces, programmability, tiles, their selection, the tile panel rule, the info panel, then the Fn
// button.
void ControllerBase::refreshKeepingChoices()
{
    if (!m_layerDeviceButton)
        return;
    int wt = activeWorkEnvironment();
    showWorkEnvironmentFunctions(wt);
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i) {
        bool programmable = false;
        // The Security setting overrides the programmable flag only on buttons whose normal
        // default it decides; the others keep their flag.
        if (AssignmentRules::securitySettingDecides(m_layerDeviceButton->defaultFunction(i, WT_NORMAL).FunctionCode,
                                                    m_securitySetting, &programmable))
            m_layerDeviceButton->setProgramable(i, programmable);
    }
    m_layerPanelFunctionTile->showWorkEnvironmentTiles(wt);
    int sel = m_layerDeviceButton->selectedButton();
    if (sel >= 0)
        m_layerPanelFunctionTile->selectTilesByFunctionCode(
            m_layerDeviceButton->currentFunction(static_cast<size_t>(sel), static_cast<DWORD>(wt)).FunctionCode);
    // Runs after the tiles of WT are shown and selected, so enabling and exclusions act on them.
    applyTilePanelRule(true);
    if (sel >= 0)
        m_layerPanelFunctionInfo->showFunction(
            m_layerDeviceButton->currentFunction(static_cast<size_t>(sel), static_cast<DWORD>(wt)));
    // Last, because hiding the Fn button can switch the screen to the normal environment and
    // redisplay it.
    updateFnWorkEnvironmentButton();
}

void ControllerBase::applyTilePanelRule(bool withExclusions)
{
    int sel = m_layerDeviceButton->selectedButton();
    if (sel < 0) {
        gLog.log(L"LayerDeviceButton::getSelectedButton fail, do not found");
        return;
    }
    size_t i = static_cast<size_t>(sel);
    bool usable = false;
    // Where the Security setting decides, it sets both the button's flag and the panel; otherwise
    // the flag already on the button decides.
    if (AssignmentRules::securitySettingDecides(m_layerDeviceButton->defaultFunction(i, WT_NORMAL).FunctionCode,
                                                m_securitySetting, &usable))
        m_layerDeviceButton->setProgramable(i, usable);
    else
        usable = m_layerDeviceButton->isProgramable(i);
    m_layerPanelFunctionTile->enableTileWindow(usable);
    // Exclusions apply only to a usable panel, and only when the caller asks for them.
    if (usable && withExclusions)
        updateTileExclusions();
}

void ControllerBase::updateTileExclusions()
{
    int sel = m_layerDeviceButton->selectedButton();
    std::wstring others;
    // Joins every other button's exclusion list with commas: "3,4" and "7" give "3,4,7," and then
    // "3,4,7" once the trailing comma is dropped; with no selection (-1) no button is skipped.
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i) {
        if (static_cast<int>(i) == sel)
            continue;
        std::wstring ids = m_layerDeviceButton->excludeFunctionIds(i);
        if (!ids.empty())
            others += ids + L",";
    }
    if (!others.empty())
        others.pop_back();
    // The others' ids are passed with true first and the selected button's own with false, so an
    // id in both ends disabled.
    m_layerPanelFunctionTile->enableTilesByFunctionIds(true, others);
    if (sel >= 0)
        m_layerPanelFunctionTile->enableTilesByFunctionIds(
            false, m_layerDeviceButton->excludeFunctionIds(static_cast<size_t>(sel)));
}

void ControllerBase::updateFnWorkEnvironmentButton()
{
    // Any button holding Fn in any environment keeps the Fn environment button shown.
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
        for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt)
            if (m_layerDeviceButton->currentFunction(i, wt).FunctionCode == FUNCTION_CODE_FN) {
                m_layerPanelWorkEnvironment->showFnButton(true);
                return;
            }
    m_layerPanelWorkEnvironment->showFnButton(false);
    // With no Fn function left, a selected Fn environment moves to the normal one through the same
    // handler a click runs.
    if (m_layerPanelWorkEnvironment->selectedWorkEnvironment() == static_cast<int>(WT_FN)) {
        m_layerPanelWorkEnvironment->selectWorkEnvironment(WT_NORMAL);
        handleWorkEnvironmentButtonClickedEvent(WT_NORMAL);
    }
}

void ControllerBase::enableDeviceButtonsForWorkEnvironment()
{
    int sel = m_layerDeviceButton->selectedButton();
    // Outside the Fn environment every button is enabled and the tile panel rule runs again
    // without exclusions.
    if (activeWorkEnvironment() != static_cast<int>(WT_FN)) {
        for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
            m_layerDeviceButton->enableButton(i, true);
        applyTilePanelRule(false);
        return;
    }
    // In the Fn layer the Fn keys themselves cannot be given a function.
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i) {
        // A button is an Fn key when its normal or Winlogon function is Fn; only when it is the
        // selected one is the tile panel disabled too.
        bool fnKey = m_layerDeviceButton->currentFunction(i, WT_NORMAL).FunctionCode == FUNCTION_CODE_FN ||
                     m_layerDeviceButton->currentFunction(i, WT_WINLOGON).FunctionCode == FUNCTION_CODE_FN;
        m_layerDeviceButton->enableButton(i, !fnKey);
        if (fnKey && static_cast<int>(i) == sel)
            m_layerPanelFunctionTile->enableTileWindow(false);
    }
}

// After the selected button got FUNCTION in the normal or Winlogon environment, keeps its Fn layer
// in line: choosing Fn puts Fn there too, and choosing something else while neither of those holds
// Fn turns an Fn left on the Fn layer back to its default.
void ControllerBase::setSelectedButtonCurrentFunctionOnWorkEnvironmentFn(const FuncData& function)
{
    int sel = m_layerDeviceButton->selectedButton();
    if (sel < 0) {
        gLog.log(L"ControllerHelperFnButton::setSelectedButtonCurrentFunctionOnWorkEnvironmentFn fail, NULL == "
                 L"hvnDeviceButtonSelected");
        return;
    }
    size_t i = static_cast<size_t>(sel);
    if (function.FunctionCode == FUNCTION_CODE_FN) {
        chooseFunction(i, WT_FN, function);
    } else if (m_layerDeviceButton->currentFunction(i, WT_NORMAL).FunctionCode != FUNCTION_CODE_FN &&
               m_layerDeviceButton->currentFunction(i, WT_WINLOGON).FunctionCode != FUNCTION_CODE_FN &&
               m_layerDeviceButton->currentFunction(i, WT_FN).FunctionCode == FUNCTION_CODE_FN) {
        // Fn alone on the Fn layer runs its default there, which the service
        // puts in force whether or not this program read it.
        if (defaultRead(i, WT_FN))
            chooseFunction(i, WT_FN, m_layerDeviceButton->defaultFunction(i, WT_FN));
        else
            gLog.log(L"ControllerHelperFnButton::setSelectedButtonCurrentFunctionOnWorkEnvironmentFn Button%d no Fn "
                     L"default read whole, its Fn layer stays as stored",
                     m_layerDeviceButton->buttonId(i));
    }
}

void ControllerBase::keepProgramsForAdministrators()
{
    ensureLoaded();
    // With a user-based service the check is skipped and every choice stays.
    if (m_userBased)
        return;
    std::vector<std::pair<size_t, DWORD>> programs;
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
        for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
            FuncData current = m_layerDeviceButton->currentFunction(i, wt);
            // Only changed, non-empty assignments that give a program are collected; stored
            // programs left untouched are not.
            if (changedSinceLoad(i, wt) && !isEmptyFunction(current) &&
                AssignmentRules::givesAProgram(CQMXml::getInstance(), current))
                programs.push_back(std::make_pair(i, wt));
        }
    if (programs.empty())
        return;
    // The service's judgement of the same console user.
    wchar_t sid[QMREG_KEY_CAPACITY] = {};
    bool administrator = false;
    // Asked afresh rather than through the cached answer; a failed query counts as not an
    // administrator.
    if (m_qmReg.getCurrentUser(sid, &administrator) && administrator)
        return;
    gLog.log(L"ControllerBase::keepProgramsForAdministrators not an administrator, %d program assignments not saved",
             static_cast<int>(programs.size()));
    wl::messageBox(ownerDialog(),
                   L"Only an administrator can give a program to every user of this device, so the program you chose "
                   L"was not saved. Your other changes are kept.",
                   L"Quillmark", MB_OK | MB_ICONINFORMATION);
    // Each collected slot returns to its loaded record and loses its touched mark, so
    // changedSinceLoad no longer sees it.
    for (const auto& p : programs) {
        m_layerDeviceButton->setCurrentFunction(p.first, p.second, m_loaded[p.first][p.second]);
        m_touched[p.first][p.second] = false;
    }
    int wt = activeWorkEnvironment();
    showWorkEnvironmentFunctions(wt);
    showSelectedFunction(wt);
}

// Writes the screen's records to the user's key, backing up each key first, and returns WRITE_DONE
// or which failure happened; on success the screen's state becomes the loaded state.
ControllerBase::WriteOutcome ControllerBase::writeBtnFunctionsToReg()
{
    ensureLoaded();
    // In Device mode the service copies the user's records newer than the
    // machine's: one the screen showed from the user's key is the screen's
    // choice and goes with OK even when untouched (the copy may still be
    // pending); one it did not show (an older save) must not be there to copy.
    const bool machineWide = !m_userBased;
    std::vector<AssignmentBackup> written;
    // What the user's key holds of each record once all went well.
    std::vector<std::array<bool, WT_COUNT>> stored = m_shownFromUser;
    bool failed = false, failedInWrite = false;
    for (size_t i = 0; i < m_layerDeviceButton->buttonCount() && !failed; ++i) {
        DWORD id = m_layerDeviceButton->buttonId(i);
        for (DWORD wt = WT_NORMAL; wt < WT_COUNT && !failed; ++wt) {
            FuncData current = m_layerDeviceButton->currentFunction(i, wt);
            // In the machine-wide basis a record shown from the user's key counts as changed, so
            // it is written again as the screen's choice.
            bool changed = changedSinceLoad(i, wt) || (machineWide && m_shownFromUser[i][wt]);
            if (changed && isEmptyFunction(current)) {
                gLog.log(L"ControllerBase::writeBtnFunctionsToReg Button%d wt=%d has no function, not written", id, wt);
                changed = false;
            }
            // A user-based service gets only changed records; the machine-wide basis visits every
            // slot so older user records can be removed.
            if (!changed && !machineWide)
                continue;
            AssignmentBackup backup;
            // A failed backup ends the save before this slot is written, and FAILED stops the
            // outer loop too.
            if (!backup.take(wt, id)) {
                failed = true;
                break;
            }
            stored[i][wt] = changed;
            // An unchanged slot whose key did not exist has nothing to remove and nothing to
            // restore, so its backup is not kept.
            if (!changed && !backup.keyExisted())
                continue;
            written.push_back(backup);
            // Changed slots are written to the user's key; unchanged ones in the machine-wide
            // basis have their older record removed.
            bool done = changed ? m_qmReg.writeBtnFuncData(HKEY_CURRENT_USER, BCT_CURRENT, wt, id, current)
                                : m_qmReg.deleteBtnFuncData(wt, id);
            if (!done) {
                gLog.log(L"ControllerBase::writeBtnFunctionsToReg Button%d wt=%d %s fail", id, wt,
                         changed ? L"write" : L"removal of the older record");
                failed = failedInWrite = true;
            }
        }
    }
    if (!failed) {
        for (size_t i = 0; i < m_loaded.size(); ++i)
            for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
                m_loaded[i][wt] = m_layerDeviceButton->currentFunction(i, wt);
                m_touched[i][wt] = false;
            }
        m_shownFromUser = stored;
        return WRITE_DONE;
    }
    // The failed key may hold part of its record: it goes back too.
    bool allBack = true;
    // Restores run newest first; one that fails is logged and the rest still run.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        if (!it->restore()) {
            allBack = false;
            gLog.log(L"ControllerBase::writeBtnFunctionsToReg Button%d wt=%d could not be put back", it->buttonId(),
                     it->wt());
        }
    }
    if (!allBack)
        return WRITE_FAILED_NOT_PUT_BACK;
    // The failed key's backup is last in WRITTEN only when a write failed, so it is not counted:
    // three backups with the third write failing leave two and WRITE_FAILED_PUT_BACK, while a
    // first write failing leaves none and WRITE_FAILED.
    size_t earlier = written.size() - (failedInWrite ? 1 : 0);
    return earlier > 0 ? WRITE_FAILED_PUT_BACK : WRITE_FAILED;
}

void ControllerBase::handleActionButtonClickedEvent(int actionButtonType)
{
    gLog.log(L"ControllerBase::handleActionButtonClickedEvent actionButtonType=%d", actionButtonType);
    if (!m_layerDeviceButton)
        return;
    switch (actionButtonType) {
    // Case 1 drops a non-administrator's program choices, then saves; only a complete save sets
    // the refresh event and hides the screen.
    case 1: {
        keepProgramsForAdministrators();
        WriteOutcome outcome = writeBtnFunctionsToReg();
        if (outcome != WRITE_DONE) {
            // The service must not take a half-written set, and the user
            // must know: the screen stays with the choices on it.
            gLog.log(L"ControllerBase::handleActionButtonClickedEvent write fail, screen stays");
            const wchar_t* text =
                outcome == WRITE_FAILED_PUT_BACK
                    ? L"The button assignments could not be saved. The buttons already saved were put back as they "
                      L"were. Please try again."
                : outcome == WRITE_FAILED_NOT_PUT_BACK
                    ? L"The button assignments could not be saved, and the buttons already saved could not all be "
                      L"put back as they were. Please try again."
                    : L"The button assignments could not be saved. Please try again.";
            wl::messageBox(ownerDialog(), text, L"Quillmark", MB_OK | MB_ICONERROR);
            return;
        }
        CCommunicateKeelhouse::getInstance().setRefreshEvent();
        PostMessageW(ownerDialog(), WM_HIDE_QM_UI, 0, 0);
        break;
    }
    // Case 2 hides the screen without writing anything.
    case 2:
        PostMessageW(ownerDialog(), WM_HIDE_QM_UI, 0, 0);
        break;
    // Case 3 sets each slot to its default where one was read whole, otherwise back to its loaded
    // record.
    case 3: {
        // Only a default read from the service's records is chosen: where
        // none was, the layout's may not be the device's, and the button's
        // stored records stay as they are.
        ensureLoaded();
        std::wstring kept;
        for (size_t i = 0; i < m_layerDeviceButton->buttonCount(); ++i)
            for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
                if (defaultRead(i, wt) && !isEmptyFunction(m_layerDeviceButton->defaultFunction(i, wt))) {
                    // Chosen without touch, so the slot is written only if the default differs
                    // from the loaded record.
                    chooseFunction(i, wt, m_layerDeviceButton->defaultFunction(i, wt));
                    continue;
                }
                m_layerDeviceButton->setCurrentFunction(i, wt, m_loaded[i][wt]);
                m_touched[i][wt] = false;
                kept += (kept.empty() ? L" Button" : L", Button") + std::to_wstring(m_layerDeviceButton->buttonId(i)) +
                        L" wt=" + std::to_wstring(wt);
            }
        if (!kept.empty())
            gLog.log(L"ControllerBase::handleActionButtonClickedEvent Default without a default read whole, as "
                     L"stored:%s",
                     kept.c_str());
        // The Fn button is updated too, since the reset may add or remove Fn functions.
        int wt = activeWorkEnvironment();
        showWorkEnvironmentFunctions(wt);
        showSelectedFunction(wt);
        updateFnWorkEnvironmentButton();
        break;
    }
    default:
        break;
    }
}

void ControllerBase::handleWorkEnvironmentButtonClickedEvent(int workEnvironmentButtonType)
{
    gLog.log(L"ControllerBase::handleWorkEnvironmentButtonClickedEvent workEnvironmentButtonType=%d",
             workEnvironmentButtonType);
    // Negative types and those from WT_COUNT up are ignored.
    if (!m_layerDeviceButton || workEnvironmentButtonType < 0 || workEnvironmentButtonType >= static_cast<int>(WT_COUNT))
        return;
    int wt = workEnvironmentButtonType;
    showWorkEnvironmentFunctions(wt);
    m_layerPanelFunctionTile->showWorkEnvironmentTiles(wt);
    // Tiles are laid out for the screen's orientation after the environment's tiles are shown.
    m_layerPanelFunctionTile->layoutTiles(m_configurationUI->getOrientation());
    showSelectedFunction(wt);
    enableDeviceButtonsForWorkEnvironment();
}

void ControllerBase::handleHvnDeviceButtonClickedEvent(DWORD deviceButtonId, const FuncData* normal,
                                                       const FuncData* winlogon, const FuncData* fn)
{
    const FuncData empty;
    // Null arguments read as empty only for the log; what matters is that the active environment's
    // function is not null.
    const FuncData& n = normal ? *normal : empty;
    const FuncData& w = winlogon ? *winlogon : empty;
    const FuncData& f = fn ? *fn : empty;
    gLog.log(L"ControllerBase::handleHvnDeviceButtonClickedEvent deviceButtonId=%d normalFunction(Id=%d "
             L"FunctionCode=0x%04x) winlogonFunction(Id=%d FunctionCode=0x%04x), fnFunction(Id=%d FunctionCode=0x%04x)",
             deviceButtonId, n.Id, n.FunctionCode, w.Id, w.FunctionCode, f.Id, f.FunctionCode);
    if (!m_layerDeviceButton)
        return;
    int wt = activeWorkEnvironment();
    const FuncData* show = wt == static_cast<int>(WT_WINLOGON) ? winlogon : wt == static_cast<int>(WT_FN) ? fn : normal;
    if (!show) {
        gLog.log(L"ControllerBase::handleHvnDeviceButtonClickedEvent fail, NULL == showFunction");
        return;
    }
    gLog.log(L"ControllerBase::handleHvnDeviceButtonClickedEvent deviceButtonId=%d show function Id=%d "
             L"FunctionCode=0x%04x Name=%s AppPath=%s AppParameter=%s",
             deviceButtonId, show->Id, show->FunctionCode, show->Name.c_str(), show->AppPath.c_str(),
             show->AppParameter.c_str());
    // Selected before the tile panel rule runs, as the rule works on the selected button.
    m_layerDeviceButton->selectButton(deviceButtonId);
    m_layerPanelFunctionTile->selectTilesByFunctionCode(show->FunctionCode);
    applyTilePanelRule(true);
    m_layerPanelFunctionInfo->showFunction(*show);
}

void ControllerBase::handleHvnFunctionTileClickedEvent(const FuncData* function)
{
    if (!m_layerDeviceButton || !function)
        return;
    int wt = activeWorkEnvironment();
    FuncData copy = *function;
    gLog.log(L"ControllerBase::handleHvnFunctionTileClickedEvent Id=%d FunctionCode=0x%04x Name=%s AppPath=%s "
             L"AppParameter=%s",
             copy.Id, copy.FunctionCode, copy.Name.c_str(), copy.AppPath.c_str(), copy.AppParameter.c_str());
    int sel = m_layerDeviceButton->selectedButton();
    if (sel < 0) {
        gLog.log(L"LayerDeviceButton::getSelectedButton fail, do not found");
        return;
    }
    chooseFunction(static_cast<size_t>(sel), static_cast<DWORD>(wt), copy);
    // Chosen, it is stored even when the stored one looks the same: the
    // service may run another in its place (a record it refused before).
    touch(static_cast<size_t>(sel), static_cast<DWORD>(wt));
    // In the normal or Winlogon environment the choice may also change the Fn layer; in the Fn
    // environment it does not.
    if (wt != static_cast<int>(WT_FN))
        setSelectedButtonCurrentFunctionOnWorkEnvironmentFn(copy);
    showWorkEnvironmentFunctions(wt);
    m_layerPanelFunctionTile->selectTilesByFunctionCode(copy.FunctionCode);
    m_layerPanelFunctionInfo->showFunction(copy);
    updateFnWorkEnvironmentButton();
}

void ControllerBase::handleHvnFunctionInfoChangedEvent(const std::wstring& function, const std::wstring& appPath,
                                                       const std::wstring& parameter)
{
    gLog.log(L"ControllerBase::handleHvnFunctionInfoChangedEvent function=%s appPath=%s parameter=%s",
             function.c_str(), appPath.c_str(), parameter.c_str());
    if (!m_layerDeviceButton)
        return;
    int sel = m_layerDeviceButton->selectedButton();
    if (sel < 0) {
        gLog.log(L"LayerDeviceButton::getSelectedButton fail, do not found");
        return;
    }
    size_t i = static_cast<size_t>(sel);
    DWORD wt = static_cast<DWORD>(activeWorkEnvironment());
    // Only the path and parameter from the panel replace those of the button's current function;
    // the FUNCTION text is only logged.
    FuncData copy = m_layerDeviceButton->currentFunction(i, wt);
    copy.AppPath = appPath;
    copy.AppParameter = parameter;
    chooseFunction(i, wt, copy);
    // Touched so the edit is written even if it matches the loaded record.
    touch(i, wt);
    m_layerDeviceButton->showFunction(i, copy);
    m_layerPanelFunctionInfo->showFunction(copy);
}
