/*
 * Switches touch, and on request the active pen, of the EETIPCAP controller through
 * EETIPCAPTouchUtil, and keeps the chosen states under the function's registry subkey through
 * QMReg. init, and every successful reopen after the display comes back on, apply the stored
 * states again; the display going off closes the device. A press reads the controller's touch
 * state and applies the opposite to touch, and maybe to the pen. It then stores the new state and
 * starts AppPath with a /controlmode command line in the user's or the logon session. m_penState
 * holds the pen state last set here, or -1 when it is unknown, so that a failed store can undo the
 * pen.
 */
#include "Func001aEETIPCAPTouchSwitch.h"

#include "CHVLog.h"
#include "EETIPCAPTouchUtil.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "QMReg.h"
#include "QMRecords.h"

#include <cstring>
#include <cwchar>

namespace {

// Compared with the PowerSetting of each power setting change; only this setting's data is read.
const GUID CONSOLE_DISPLAY_STATE = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};
// The dwEventType handled by onServiceContrlEvent; its log line calls it PBT_POWERSETTINGCHANGE.
const DWORD POWER_SETTING_CHANGE = 0x8013;
// Size of toggleEETIPCAP's command line buffer. At most 1023 characters are written, so the
// zero-filled last element ends the text.
const size_t COMMAND_LINE_CAPACITY = 1024;

// The stored state VALUENAME; CALLER names the reading in the log.
bool readEnabled(const wchar_t* valueName, bool& enabled, const wchar_t* caller)
{
    QMReg reg;
    std::wstring text;
    if (!reg.readFunctionDatas(Func001aEETIPCAPTouchSwitch::SUB_KEY, valueName, text)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::%s qmReg.readFunctionDatas fail", caller);
        return false;
    }
    // Any stored text other than "0" reads as enabled; on a failed read, ENABLED is left
    // unchanged.
    enabled = text != L"0";
    gLog.log(L"Func001aEETIPCAPTouchSwitch::%s qmReg.readFunctionDatas success, enabled:%d", caller, enabled ? 1 : 0);
    return true;
}

bool writeEnabled(const wchar_t* valueName, bool enabled, const wchar_t* caller)
{
    QMReg reg;
    // Stored as the text "1" or "0", the form readEnabled reads back.
    const wchar_t* text = enabled ? L"1" : L"0";
    if (!reg.writeFunctionDatas(Func001aEETIPCAPTouchSwitch::SUB_KEY, valueName, text)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::%s qmReg.writeFunctionDatas fail, enabled:%s", caller, text);
        return false;
    }
    return true;
}

// Applies ENABLE and stores it. What is stored is applied again at every
// display-on: a state that cannot be stored is taken back to PREVIOUS, the
// part's own state before (-1: never set here, left as it is), so the two
// never differ.
template <typename Apply, typename Store>
bool applyAndStore(Apply apply, Store store, bool enable, int previous, const wchar_t* applyName,
                   const wchar_t* storeName, const wchar_t* part)
{
    // If the part cannot be switched, nothing is stored and nothing needs undoing.
    if (!apply(enable)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP %s(%d) fail", applyName, enable ? 1 : 0);
        return false;
    }
    if (store(enable))
        return true;
    gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP %s(%d) fail", storeName, enable ? 1 : 0);
    // Example: touch was on (previous 1) and was switched off, then the store failed, so touch is
    // switched back on and false is returned. For the pen, previous is m_penState, which is -1
    // after each reopen until a pen switch succeeds.
    if (previous < 0)
        gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP restore %s skipped, its state before is unknown", part);
    else if (!apply(previous != 0))
        gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP restore %s(%d) fail", part, previous);
    return false;
}

} // namespace

// The subkey passed to QMReg for both the TouchEnabled and the PenEnabled values.
const wchar_t Func001aEETIPCAPTouchSwitch::SUB_KEY[] = L"Func001aEETIPCAPTouchSwitch";

// -1 means this object has not set the pen state yet.
Func001aEETIPCAPTouchSwitch::Func001aEETIPCAPTouchSwitch() : m_penState(-1) {}

Func001aEETIPCAPTouchSwitch::~Func001aEETIPCAPTouchSwitch() = default;

bool Func001aEETIPCAPTouchSwitch::readEETIPCAPTouchEnabledStateFromReg(bool& enabled)
{
    return readEnabled(L"TouchEnabled", enabled, L"readEETIPCAPTouchEnabledStateFromReg");
}

bool Func001aEETIPCAPTouchSwitch::readEETIPCAPPenEnabledStateFromReg(bool& enabled)
{
    return readEnabled(L"PenEnabled", enabled, L"readEETIPCAPPenEnabledStateFromReg");
}

bool Func001aEETIPCAPTouchSwitch::writeEETIPCAPTouchEnabledStateToReg(bool enabled)
{
    return writeEnabled(L"TouchEnabled", enabled, L"writeEETIPCAPTouchEnabledStateToReg");
}

bool Func001aEETIPCAPTouchSwitch::writeEETIPCAPPenEnabledStateToReg(bool enabled)
{
    return writeEnabled(L"PenEnabled", enabled, L"writeEETIPCAPPenEnabledStateToReg");
}

bool Func001aEETIPCAPTouchSwitch::enableEETIPCAPTouch(bool on)
{
    // Passed as 1 for on and 0 for off; toggleEETIPCAP reads any nonzero mode back as on.
    BYTE mode = on ? 1 : 0;
    if (!EETIPCAPTouchUtil::setTouchState(mode)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::enableEETIPCAPTouch, EETIPCAPTouchUtil::setTouchState fail, "
                 L"touchMode:%u",
                 static_cast<unsigned>(mode));
        return false;
    }
    gLog.log(L"Func001aEETIPCAPTouchSwitch::enableEETIPCAPTouch success, enabled:%d", on ? 1 : 0);
    return true;
}

bool Func001aEETIPCAPTouchSwitch::enableEETIPCAPAPen(bool on)
{
    BYTE state = on ? 1 : 0;
    if (!EETIPCAPTouchUtil::setAPenScan(state)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::enableEETIPCAPAPen, EETIPCAPTouchUtil::setAPenScan fail, penState:%u",
                 static_cast<unsigned>(state));
        return false;
    }
    gLog.log(L"Func001aEETIPCAPTouchSwitch::enableEETIPCAPAPen success, enabled:%d", on ? 1 : 0);
    // Updated only after the controller accepted the state, so m_penState never records a failed
    // switch.
    m_penState = on ? 1 : 0;
    return true;
}

void Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg()
{
    // A controller just opened has its own default pen state again.
    m_penState = -1;
    // Touch and pen are handled independently. A value that cannot be read leaves that part at the
    // controller's own state, and a failed apply is only logged.
    bool enabled = true;
    if (!readEETIPCAPTouchEnabledStateFromReg(enabled)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg can not "
                 L"readEETIPCAPTouchEnabledStateFromReg[has not set touch state, keep default state]");
    } else {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg "
                 L"readEETIPCAPTouchEnabledStateFromReg enabledState:%d",
                 enabled ? 1 : 0);
        if (!enableEETIPCAPTouch(enabled))
            gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg enableEETIPCAPTouch(%d) "
                     L"fail",
                     enabled ? 1 : 0);
    }
    enabled = true;
    if (!readEETIPCAPPenEnabledStateFromReg(enabled)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg can not "
                 L"readEETIPCAPPenEnabledStateFromReg[has not set pen state, keep default state]");
    } else {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg "
                 L"readEETIPCAPPenEnabledStateFromReg enabledState:%d",
                 enabled ? 1 : 0);
        if (!enableEETIPCAPAPen(enabled))
            gLog.log(L"Func001aEETIPCAPTouchSwitch::setEETIPCAPTouchAndPenEnabledStateBaseReg enableEETIPCAPAPen(%d) "
                     L"fail",
                     enabled ? 1 : 0);
    }
}

bool Func001aEETIPCAPTouchSwitch::init()
{
    // Always true, so a controller that cannot be set does not keep the function from loading.
    setEETIPCAPTouchAndPenEnabledStateBaseReg();
    return true;
}

bool Func001aEETIPCAPTouchSwitch::executeOnNormal()
{
    gLog.log(L"Func001aEETIPCAPTouchSwitch::executeOnNormal, m_appParameter:%s", m_appParameter.c_str());
    // launchGlintpaneApp chooses the session from weType, so it must be set before the shared path
    // runs.
    weType = WT_NORMAL;
    return executeEETIPCAPTouchSwitchFunction();
}

bool Func001aEETIPCAPTouchSwitch::executeOnWinlogon()
{
    gLog.log(L"Func001aEETIPCAPTouchSwitch::executeOnWinlogon, m_appParameter:%s", m_appParameter.c_str());
    weType = WT_WINLOGON;
    return executeEETIPCAPTouchSwitchFunction();
}

bool Func001aEETIPCAPTouchSwitch::executeEETIPCAPTouchSwitchFunction()
{
    // Only the second comma field is used. Example: "x,Disable Both Touch and Pen" switches both
    // parts, and any other text switches touch alone.
    std::vector<std::wstring> fields = splitString(m_appParameter, L',');
    if (fields.size() < 2) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::executeEETIPCAPTouchSwitchFunction fail, paramValues.size[%u] < 2",
                 static_cast<unsigned>(fields.size()));
        return false;
    }
    gLog.log(L"Func001aEETIPCAPTouchSwitch::executeEETIPCAPTouchSwitchFunction, switchWhat:%s", fields[1].c_str());
    return toggleEETIPCAP(fields[1]);
}

bool Func001aEETIPCAPTouchSwitch::toggleEETIPCAP(const std::wstring& switchWhat)
{
    BYTE mode = 0;
    if (!EETIPCAPTouchUtil::getTouchState(&mode)) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::getEETIPCAPTouchEnabledState, EETIPCAPTouchUtil::getTouchState fail");
        gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP getEETIPCAPTouchEnabledState fail");
        return false;
    }
    bool current = mode != 0;
    gLog.log(L"Func001aEETIPCAPTouchSwitch::toggleEETIPCAP getEETIPCAPTouchEnabledState isTouchCurrentEnabled:%d",
             current ? 1 : 0);
    // The new state is the inverse of the controller's touch state, not of the stored one. The pen
    // takes the same new value, so touch and pen end alike even when they differed before.
    bool enable = !current;
    bool touchDone =
        applyAndStore([this](bool on) { return enableEETIPCAPTouch(on); },
                      [this](bool on) { return writeEETIPCAPTouchEnabledStateToReg(on); }, enable, current ? 1 : 0,
                      L"enableEETIPCAPTouch", L"writeEETIPCAPTouchEnabledStateToReg", L"touch");
    // Only this exact, case-sensitive text asks for the pen as well.
    bool bothAsked = switchWhat == L"Disable Both Touch and Pen";
    bool penDone = false;
    if (bothAsked) {
        // Copied before applyAndStore, whose apply step changes m_penState; this copy is what a
        // failed store restores.
        int penBefore = m_penState;
        penDone = applyAndStore([this](bool on) { return enableEETIPCAPAPen(on); },
                                [this](bool on) { return writeEETIPCAPPenEnabledStateToReg(on); }, enable, penBefore,
                                L"enableEETIPCAPAPen", L"writeEETIPCAPPenEnabledStateToReg", L"pen");
    }
    // Returns without starting the app even when the pen was switched and stored.
    if (!touchDone)
        return false;
    wchar_t commandLine[COMMAND_LINE_CAPACITY] = {};
    // Example: both asked and both done while turning off gives "/controlmode touchandpen /state
    // off". If the pen failed, the line reports touch alone.
    _snwprintf(commandLine, COMMAND_LINE_CAPACITY - 1, L"/controlmode %s /state %s",
               penDone ? L"touchandpen" : L"touch", enable ? L"on" : L"off");
    launchGlintpaneApp(commandLine);
    // True when touch switched and, if it was asked for, the pen too. A pen failure returns false
    // after the app has already shown the touch change.
    return !bothAsked || penDone;
}

void Func001aEETIPCAPTouchSwitch::launchGlintpaneApp(const std::wstring& commandLine)
{
    // On the logon desktop, the command starts only if SystemStartPolicy::composed builds it. The
    // user path starts AppPath directly with the same arguments.
    if (weType == WT_WINLOGON) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::launchGlintpaneApp WT_WINLOGON runAsSystemOnWinlogonDesktopByLauncher");
        // The box is the administrator's program; its words are composed here.
        SystemCommand command;
        if (SystemStartPolicy::composed(FunctionCode, AppPath, commandLine, &command))
            runAsSystemOnWinlogonDesktopByLauncher(command, true, false);
    } else {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::launchGlintpaneApp WT_NORMAL runAsCurrentUserOnDefaultDesktop");
        runAsCurrentUserOnDefaultDesktop(AppPath, commandLine, true, false);
    }
}

bool Func001aEETIPCAPTouchSwitch::tryReopenEETIPCAPTouchDevice()
{
    // Up to REOPEN_ATTEMPTS tries, with REOPEN_PAUSE_MS after each failed one, the last included,
    // so the caller waits through all of them before false.
    for (int attempt = 1; attempt <= REOPEN_ATTEMPTS; ++attempt) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::tryReopenEETIPCAPTouchDevice times:%d", attempt);
        if (EETIPCAPTouchUtil::reopenDevice()) {
            gLog.log(L"Func001aEETIPCAPTouchSwitch::tryReopenEETIPCAPTouchDevice EETIPCAPTouchUtil::reopenDevice "
                     L"success");
            // The reopened controller gets the stored touch and pen states again, and m_penState
            // starts again from -1.
            setEETIPCAPTouchAndPenEnabledStateBaseReg();
            return true;
        }
        Sleep(REOPEN_PAUSE_MS);
    }
    gLog.log(L"Func001aEETIPCAPTouchSwitch::tryReopenEETIPCAPTouchDevice fail");
    return false;
}

void Func001aEETIPCAPTouchSwitch::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData,
                                                       LPVOID)
{
    // Resume, suspend and all other power events are ignored here.
    if (dwControl != SERVICE_CONTROL_POWEREVENT || dwEventType != POWER_SETTING_CHANGE)
        return;
    gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent, SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE");
    const POWERBROADCAST_SETTING* setting = static_cast<const POWERBROADCAST_SETTING*>(lpEventData);
    if (setting == nullptr) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent fail, NULL == pSetting");
        return;
    }
    // Other power settings are only logged, with their GUID in the usual braced form.
    if (!IsEqualGUID(setting->PowerSetting, CONSOLE_DISPLAY_STATE)) {
        const GUID& g = setting->PowerSetting;
        wchar_t text[64] = {};
        _snwprintf(text, 63, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                   g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                   g.Data4[6], g.Data4[7]);
        gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent guidString:%s", text);
        return;
    }
    // The state is read as a DWORD, and shorter data is ignored. memcpy is used so that the
    // alignment of the data does not matter.
    if (setting->DataLength < sizeof(DWORD))
        return;
    DWORD state = 0;
    memcpy(&state, setting->Data, sizeof state);
    gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent dwState:%x", state);
    // 0 closes the device, and 1 reopens it and applies the stored states within this call. Any
    // other value is only logged.
    if (state == 0) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent, Display Status change to power off");
        gLog.log(L"Func001aEETIPCAPTouchSwitch::closeEETIPCAPTouchDevice enter");
        EETIPCAPTouchUtil::closeDevice();
    } else if (state == 1) {
        gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent, Display Status change to power on");
        gLog.log(L"Func001aEETIPCAPTouchSwitch::tryReopenEETIPCAPTouchDevice enter");
        if (!tryReopenEETIPCAPTouchDevice())
            gLog.log(L"Func001aEETIPCAPTouchSwitch::onServiceContrlEvent, tryReopenEETIPCAPTouchDevice fail[timeout]");
    }
}
