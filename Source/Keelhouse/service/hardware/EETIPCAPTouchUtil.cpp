/*
 * Serialises all use of one shared touch controller behind a single mutex and a state code. Each
 * public call takes the lock and then calls init. init enumerates and opens on first use and
 * reopens after closeDevice; otherwise it returns the remembered success or failure without
 * retrying. Argument checks come after init, so a bad argument on a device that is not ready
 * reports the init failure. resetForTest forgets the devices and returns to the never-enumerated
 * state.
 */
#include "EETIPCAPTouchUtil.h"

#include "CHVLog.h"

// Defined in this order so that the controller, which closes the device at
// process exit, goes before the mutex.
std::mutex EETIPCAPTouchUtil::m_mutex;
EETIPCAPTouchController EETIPCAPTouchUtil::m_eetiPCAPTouchController;
int EETIPCAPTouchUtil::m_initState = EETI_PCAP_TOUCH_INIT_STATE_NO_ENUM;

// Every caller in this file holds m_mutex, and init takes no lock of its own.
int EETIPCAPTouchUtil::init()
{
    // A failure sticks: later calls do not retry until closeDevice, reopenDevice or resetForTest
    // changes the state.
    if (m_initState == EETI_PCAP_TOUCH_INIT_STATE_FAIL || m_initState == EETI_PCAP_TOUCH_INIT_STATE_SUCCESS)
        return m_initState;
    // After closeDevice the enumerated table is still present, so only the open is repeated.
    if (m_initState == EETI_PCAP_TOUCH_INIT_STATE_CLOSED) {
        if (m_eetiPCAPTouchController.openDevice()) {
            m_initState = EETI_PCAP_TOUCH_INIT_STATE_SUCCESS;
            gLog.log(L"EETIPCAPTouchUtil::init re-open m_eetiPCAPTouchController.openDevice success");
        } else {
            m_initState = EETI_PCAP_TOUCH_INIT_STATE_FAIL;
            gLog.log(L"EETIPCAPTouchUtil::init re-open m_eetiPCAPTouchController.openDevice fail");
        }
        return m_initState;
    }
    if (!m_eetiPCAPTouchController.init()) {
        m_initState = EETI_PCAP_TOUCH_INIT_STATE_FAIL;
        gLog.log(L"EETIPCAPTouchUtil::init m_eetiPCAPTouchController.init fail");
    } else if (m_eetiPCAPTouchController.openDevice()) {
        m_initState = EETI_PCAP_TOUCH_INIT_STATE_SUCCESS;
        gLog.log(L"EETIPCAPTouchUtil::init m_eetiPCAPTouchController.init success");
    } else {
        m_initState = EETI_PCAP_TOUCH_INIT_STATE_FAIL;
        gLog.log(L"EETIPCAPTouchUtil::init m_eetiPCAPTouchController.openDevice fail");
    }
    return m_initState;
}

bool EETIPCAPTouchUtil::isReady()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return init() == EETI_PCAP_TOUCH_INIT_STATE_SUCCESS;
}

bool EETIPCAPTouchUtil::setTouchState(BYTE mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"EETIPCAPTouchUtil::setTouchState enter, mode:%u", mode);
    if (init() != EETI_PCAP_TOUCH_INIT_STATE_SUCCESS) {
        gLog.log(L"EETIPCAPTouchUtil::setTouchState, init fail");
        return false;
    }
    // Only modes 0 and 1 reach the device.
    if (mode >= 2) {
        gLog.log(L"EETIPCAPTouchUtil::setTouchState, input parameter mode[%u] fail", mode);
        return false;
    }
    if (!m_eetiPCAPTouchController.setTouchState(mode)) {
        gLog.log(L"EETIPCAPTouchUtil::setTouchState, m_eetiPCAPTouchController.setTouchState fail");
        return false;
    }
    gLog.log(L"EETIPCAPTouchUtil::setTouchState success, mode: %u", mode);
    return true;
}

bool EETIPCAPTouchUtil::getTouchState(BYTE* mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"EETIPCAPTouchUtil::getTouchState enter");
    if (init() != EETI_PCAP_TOUCH_INIT_STATE_SUCCESS) {
        gLog.log(L"EETIPCAPTouchUtil::getTouchState, init fail");
        return false;
    }
    BYTE value = 0;
    // A null target fails here only after init has run, and *mode is written only on success.
    if (!mode || !m_eetiPCAPTouchController.getTouchState(&value)) {
        gLog.log(L"EETIPCAPTouchUtil::getTouchState, m_eetiPCAPTouchController.getTouchState fail");
        return false;
    }
    *mode = value;
    gLog.log(L"EETIPCAPTouchUtil::getTouchState success, mode: %u", value);
    return true;
}

bool EETIPCAPTouchUtil::setAPenScan(BYTE state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"EETIPCAPTouchUtil::setAPenScan enter, state:%u", state);
    if (init() != EETI_PCAP_TOUCH_INIT_STATE_SUCCESS) {
        gLog.log(L"EETIPCAPTouchUtil::setAPenScan, init fail");
        return false;
    }
    if (state >= 2) {
        gLog.log(L"EETIPCAPTouchUtil::setAPenScan, input parameter state[%u] fail", state);
        return false;
    }
    if (!m_eetiPCAPTouchController.setAPenScan(state)) {
        gLog.log(L"EETIPCAPTouchUtil::setAPenScan, m_eetiPCAPTouchController.setAPenScan fail");
        return false;
    }
    gLog.log(L"EETIPCAPTouchUtil::setAPenScan success, state: %u", state);
    return true;
}

bool EETIPCAPTouchUtil::ex5960SetWorkingMode(WORD mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"EETIPCAPTouchUtil::ex5960SetWorkingMode enter, mode:%u", mode);
    if (init() != EETI_PCAP_TOUCH_INIT_STATE_SUCCESS) {
        gLog.log(L"EETIPCAPTouchUtil::ex5960SetWorkingMode, init fail");
        return false;
    }
    // Only 0 and EETI_WORKING_MODE_TOUCH_OFF (0x2000) pass. Any other bit rejects the mode;
    // 0x2001, for example, fails.
    if (mode & ~EETI_WORKING_MODE_TOUCH_OFF) {
        gLog.log(L"EETIPCAPTouchUtil::ex5960SetWorkingMode, input parameter mode[%u] fail", mode);
        return false;
    }
    if (!m_eetiPCAPTouchController.ex5960SetWorkingMode(mode)) {
        gLog.log(L"EETIPCAPTouchUtil::ex5960SetWorkingMode, m_eetiPCAPTouchController.ex5960SetWorkingMode fail");
        return false;
    }
    gLog.log(L"EETIPCAPTouchUtil::ex5960SetWorkingMode success, mode: %u", mode);
    return true;
}

void EETIPCAPTouchUtil::closeDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"EETIPCAPTouchUtil::closeDevice enter");
    m_eetiPCAPTouchController.closeDevice();
    // CLOSED makes the next init reopen the first device without enumerating again.
    m_initState = EETI_PCAP_TOUCH_INIT_STATE_CLOSED;
}

bool EETIPCAPTouchUtil::reopenDevice()
{
    // closeDevice takes and releases the lock on its own. It must run before the lock below is
    // taken, because std::mutex is not recursive.
    closeDevice();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed open records FAIL, and later init calls keep returning it.
    if (!m_eetiPCAPTouchController.openDevice()) {
        m_initState = EETI_PCAP_TOUCH_INIT_STATE_FAIL;
        return false;
    }
    m_initState = EETI_PCAP_TOUCH_INIT_STATE_SUCCESS;
    gLog.log(L"EETIPCAPTouchUtil::reopenDevice m_eetiPCAPTouchController.openDevice success");
    return true;
}

int EETIPCAPTouchUtil::initState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initState;
}

// clearData closes any open device and empties the table, so the next call enumerates afresh.
void EETIPCAPTouchUtil::resetForTest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eetiPCAPTouchController.clearData();
    m_initState = EETI_PCAP_TOUCH_INIT_STATE_NO_ENUM;
}
