/*
 * Turns touch input on or off according to the control type given to init. The none type does
 * nothing, the PCAP touch-state type sets the controller's touch state, and the PCAP working-mode
 * type sets its working mode. init must run before enable; for both PCAP types it records whether
 * the controller is ready, and enable fails while it is not.
 */
#include "HvnTouchControl.h"

#include "CHVLog.h"
#include "EETIPCAPTouchUtil.h"

// m_initSuccess starts false, so enable fails until init has run.
HvnTouchControl::HvnTouchControl() : m_touchControlType(TOUCH_CONTROL_NONE), m_initSuccess(false) {}

// Any type other than the two PCAP types counts as initialised, unknown ones included; enable then
// rejects the unknown type.
void HvnTouchControl::init(DWORD type)
{
    m_touchControlType = type;
    if (type == TOUCH_CONTROL_PCAP_TOUCH_STATE || type == TOUCH_CONTROL_PCAP_WORKING_MODE) {
        m_initSuccess = EETIPCAPTouchUtil::isReady();
        if (!m_initSuccess)
            gLog.log(L"HvnTouchControl::init fail, EETI PCAP Touch does not exist");
    } else {
        m_initSuccess = true;
    }
}

bool HvnTouchControl::enable(bool on)
{
    if (!m_initSuccess) {
        gLog.log(L"HvnTouchControl::enable fail m_initSuccess=false");
        return false;
    }
    switch (m_touchControlType) {
    case TOUCH_CONTROL_NONE:
        return true;
    case TOUCH_CONTROL_PCAP_TOUCH_STATE:
        return pcapTouchStateEnable(on);
    case TOUCH_CONTROL_PCAP_WORKING_MODE:
        return pcapWorkingModeEnable(on);
    default:
        gLog.log(L"HvnTouchControl::enable m_touchControlType(%d) fail", static_cast<int>(m_touchControlType));
        return false;
    }
}

bool HvnTouchControl::pcapTouchStateEnable(bool on)
{
    // Touch state 1 turns touch on and 0 turns it off.
    BYTE touchMode = on ? 1 : 0;
    if (!EETIPCAPTouchUtil::setTouchState(touchMode)) {
        gLog.log(L"HvnTouchControl::pcapTouchStateEnable, EETIPCAPTouchUtil::setTouchState fail, touchMode:%u",
                 touchMode);
        return false;
    }
    return true;
}

bool HvnTouchControl::pcapWorkingModeEnable(bool on)
{
    // Working mode 0 turns touch on; off uses EETI_WORKING_MODE_TOUCH_OFF.
    WORD workingMode = on ? 0 : EETI_WORKING_MODE_TOUCH_OFF;
    if (!EETIPCAPTouchUtil::ex5960SetWorkingMode(workingMode)) {
        gLog.log(L"HvnTouchControl::pcapWorkingModeEnable, EETIPCAPTouchUtil::ex5960SetWorkingMode fail, "
                 L"workingMode:%u",
                 workingMode);
        return false;
    }
    return true;
}
