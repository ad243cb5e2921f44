/*
 * Switches the panel between day and NVIS mode and keeps brightness and touch in step with it.
 * init reads the touch control type, checks NVIS support and prepares the touch controller. It
 * then tells the EC that an application controls the mode and applies the current mode's
 * brightness and touch state. Each release toggles the mode and adjusts brightness and touch only
 * after setMode succeeded. unInit hands mode control back, and each resume from sleep claims it
 * again.
 */
#include "Func0012NvisSwitch.h"

#include "CFunNvisSwitch.h"
#include "CHVLog.h"
#include "Device.h"
#include "EETIPCAPTouchUtil.h"
#include "HvnSmartBrightnessControl.h"
#include "NvisSwitchControl.h"
#include "QMRecords.h"

#include <cwchar>

namespace {

// These match the Windows values of SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC and
// PBT_APMRESUMESUSPEND.
const DWORD POWER_EVENT = 13;
const DWORD RESUME_AUTOMATIC = 18;
const DWORD RESUME_SUSPEND = 7;

} // namespace

Func0012NvisSwitch::Func0012NvisSwitch() : m_deviceSupportNvis(false), m_touchControlType(1) {}

Func0012NvisSwitch::~Func0012NvisSwitch() = default;

bool Func0012NvisSwitch::parseParameter()
{
    gLog.log(L"Func0012NvisSwitch::parseParameter enter m_appParameter=%s", m_appParameter.c_str());
    std::wstring parameter = m_appParameter;
    FuncData record;
    // When the device has one, the default record of function 0x12 overrides this button's own
    // parameter.
    if (gDevice != nullptr && gDevice->findDefaultFuncData(0x12, &record))
        parameter = record.AppParameter;
    gLog.log(L"Func0012NvisSwitch::parseParameter appParameter=%s", parameter.c_str());
    std::vector<std::wstring> fields = splitString(parameter, L',');
    // The second field is the touch control type; "0,2" gives 2. With fewer than two fields the
    // type keeps its previous value, which is 1 from the constructor. Text with no leading number
    // gives 0.
    if (fields.size() >= 2) {
        m_touchControlType = static_cast<int>(wcstol(fields[1].c_str(), nullptr, 10));
        gLog.log(L"Func0012NvisSwitch::parseParameter m_touchControlType=%d", m_touchControlType);
    }
    return true;
}

bool Func0012NvisSwitch::init()
{
    gLog.log(L"Func0012NvisSwitch::init enter");
    parseParameter();
    m_deviceSupportNvis = NvisSwitchControl::isSupport();
    // An unsupported device still loads; every press then fails in executeOnNormal.
    if (!m_deviceSupportNvis) {
        gLog.log(L"Func0012NvisSwitch::init device donot support NVIS");
        return true;
    }
    m_touchControl.m_touchControlType = static_cast<DWORD>(m_touchControlType);
    m_touchControl.m_initSuccess = false;
    // Only the two PCAP types need the EETI touch to be ready; any other type counts as ready. A
    // failure here does not stop init, but later enableTouch calls return false.
    if (m_touchControlType == TOUCH_CONTROL_PCAP_TOUCH_STATE || m_touchControlType == TOUCH_CONTROL_PCAP_WORKING_MODE) {
        if (EETIPCAPTouchUtil::isReady()) {
            m_touchControl.m_initSuccess = true;
        } else {
            gLog.log(L"HvnTouchControl::init fail, EETI PCAP Touch does not exist");
            gLog.log(L"Func0012NvisSwitch::init initTouchController fail");
        }
    } else {
        m_touchControl.m_initSuccess = true;
    }
    CFunNvisSwitch::appControlNvis(true);
    int mode = NvisSwitchControl::getMode();
    // The mode found at start is applied at once. If the mode cannot be read, init fails after the
    // EC has already been told that the application controls the mode.
    if (mode == NvisSwitchControl::NVIS_MODE) {
        HvnSmartBrightnessControl::setBrightness(0);
        enableTouch(false);
    } else if (mode == NvisSwitchControl::DAY_MODE) {
        enableTouch(true);
    } else {
        gLog.log(L"Func0012NvisSwitch::init getMode fail nvisMode=%d", mode);
        return false;
    }
    gLog.log(L"Func0012NvisSwitch::init success, device support NVIS");
    return true;
}

void Func0012NvisSwitch::unInit()
{
    // Only a supported device gave the EC control, so only then is it handed back.
    if (m_deviceSupportNvis) {
        CFunNvisSwitch::appControlNvis(false);
        m_touchControl.m_initSuccess = false;
    }
    m_deviceSupportNvis = false;
    gLog.log(L"Func0012NvisSwitch::unInit");
}

void Func0012NvisSwitch::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    // Each resume from sleep repeats the claim made in init.
    if (dwControl == POWER_EVENT && (dwEventType == RESUME_SUSPEND || dwEventType == RESUME_AUTOMATIC)) {
        gLog.log(L"Func0012NvisSwitch::onServiceContrlEvent resume appControlNvis(true)");
        CFunNvisSwitch::appControlNvis(true);
    }
}

bool Func0012NvisSwitch::enableTouch(bool on)
{
    if (m_touchControl.m_initSuccess)
        return m_touchControl.enable(on);
    gLog.log(L"Func0012NvisSwitch::enableTouch(%d) fail init touch fail", on ? 1 : 0);
    return false;
}

void Func0012NvisSwitch::refreshBrightness()
{
    DWORD level = 0;
    // A failed read leaves the brightness alone. Level 0 is skipped too, since level - 1 would
    // wrap to 0xFFFFFFFF. Otherwise the level steps down and back, for example 40, then 39, then
    // 40, so it is written again.
    if (!HvnSmartBrightnessControl::getBrightness(&level) || level == 0)
        return;
    HvnSmartBrightnessControl::setBrightness(level - 1);
    HvnSmartBrightnessControl::setBrightness(level);
}

bool Func0012NvisSwitch::executeOnNormal()
{
    gLog.log(L"Func0012NvisSwitch::executeOnNormal enter");
    if (!m_deviceSupportNvis) {
        gLog.log(L"Func0012NvisSwitch::executeOnNormal fail, m_deviceSupportNvis=false");
        return false;
    }
    int mode = NvisSwitchControl::getMode();
    if (mode == 0) {
        // Without the mode nothing is known: the panel, brightness and touch stay as they are.
        gLog.log(L"Func0012NvisSwitch::executeOnNormal getMode fail, nothing changed");
        return false;
    }
    // NVIS goes to day; any other nonzero mode goes to NVIS.
    int next = mode == NvisSwitchControl::NVIS_MODE ? NvisSwitchControl::DAY_MODE : NvisSwitchControl::NVIS_MODE;
    // A screen whose mode stayed must not go dark, nor its touch off.
    if (!NvisSwitchControl::setMode(next)) {
        gLog.log(L"Func0012NvisSwitch::executeOnNormal setMode(%d) fail, nothing changed", next);
        return false;
    }
    // The press reports the touch result, so a mode switch that worked still fails the press if
    // touch could not be set.
    bool touched;
    if (next == NvisSwitchControl::DAY_MODE) {
        refreshBrightness();
        touched = enableTouch(true);
        gLog.log(L"Func0012NvisSwitch::executeOnNormal set noraml(day) mode");
    } else {
        HvnSmartBrightnessControl::setBrightness(0);
        touched = enableTouch(false);
        gLog.log(L"Func0012NvisSwitch::executeOnNormal set nvis mode");
    }
    gLog.log(L"Func0012NvisSwitch::executeOnNormal exit");
    return touched;
}

bool Func0012NvisSwitch::executeOnWinlogon()
{
    gLog.log(L"Func0012NvisSwitch::executeOnWinlogon enter");
    // Both desktops do the same switch.
    return executeOnNormal();
}
