/*
 * Wraps the HIDdAPI calls for the PCAP touch controller. init enumerates devices through the
 * callback into a table of at most EETI_PCAP_MAX_DEVICES entries, and openDevice opens the first
 * entry. The touch-state, pen-scan and working-mode calls all use that one handle, check that it
 * is open first, and log any failure. The order expected is init, then openDevice, then the other
 * calls; closeDevice or clearData releases the handle.
 */
#include "EETIPCAPTouchController.h"

#include "CHVLog.h"

#include <vector>

std::wstring stringToWString(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // This first call only measures: with a null buffer, MultiByteToWideChar returns the wide
    // length needed. MB_ERR_INVALID_CHARS makes a bad byte sequence fail, giving an empty result
    // instead of replacement characters.
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::vector<wchar_t> buf(n);
    n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), buf.data(), n);
    return n > 0 ? std::wstring(buf.data(), n) : std::wstring();
}

int EnumerateHidDevicesCallback(void* context, const char* deviceName, void*, ULONG inLength, ULONG outLength)
{
    EETIPCAPTouchController* c = static_cast<EETIPCAPTouchController*>(context);
    // A null context or name, or a full table, stores nothing and returns 0. A stored device
    // returns 1.
    if (!c || !deviceName || c->m_DeviceCnt >= EETI_PCAP_MAX_DEVICES)
        return 0;
    size_t len = strlen(deviceName);
    std::wstring name = stringToWString(std::string(deviceName, len));
    // A cut name would open some other device or none: leave such a device out.
    if (len >= sizeof c->m_devices[0].szDeviceName) {
        gLog.log(L"EnumerateHidDevicesCallback skip device, name length %u too long", static_cast<unsigned>(len));
        return 0;
    }
    HID_DEVICE_ENTRY& e = c->m_devices[c->m_DeviceCnt];
    // len + 1 also copies the terminator, and the length check above guarantees that it fits.
    memcpy(e.szDeviceName, deviceName, len + 1);
    gLog.log(L"EnumerateHidDevicesCallback szDeviceName:%s ulInLength:%u ulOutLength:%u", name.c_str(), inLength,
             outLength);
    e.ulInLength = inLength;
    e.ulOutLength = outLength;
    // The count rises only after the entry is complete, so m_DeviceCnt always counts filled
    // entries.
    ++c->m_DeviceCnt;
    return 1;
}

EETIPCAPTouchController::EETIPCAPTouchController()
    : m_devices(), m_DeviceCnt(0), m_hFirstDeviceHandle(nullptr), m_workingMode(0)
{
}

// Runs at process exit, when the log object may already be gone: close quietly.
EETIPCAPTouchController::~EETIPCAPTouchController()
{
    if (m_hFirstDeviceHandle)
        CloseHIDDevice(m_hFirstDeviceHandle);
}

void EETIPCAPTouchController::clearData()
{
    ZeroMemory(m_devices, sizeof m_devices);
    m_DeviceCnt = 0;
    if (m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::clearData, CloseHIDDevice m_hFirstDeviceHandle:%p", m_hFirstDeviceHandle);
        if (!CloseHIDDevice(m_hFirstDeviceHandle))
            gLog.log(L"EETIPCAPTouchController::clearData, CloseHIDDevice fail, m_hFirstDeviceHandle:%p",
                     m_hFirstDeviceHandle);
        // Reset even when the close fails, so the same handle is never closed twice.
        m_hFirstDeviceHandle = nullptr;
    }
    m_workingMode = 0;
}

bool EETIPCAPTouchController::init()
{
    clearData();
    // A failed enumeration also wipes any entries the callback stored before it failed.
    if (!EnumerateHidDevices(this, EnumerateHidDevicesCallback)) {
        ZeroMemory(m_devices, sizeof m_devices);
        m_DeviceCnt = 0;
        gLog.log(L"EETIPCAPTouchController::init EnumerateHidDevices fail");
        return false;
    }
    // An enumeration that succeeds but finds nothing is still reported as a failure.
    if (m_DeviceCnt <= 0) {
        gLog.log(L"EETIPCAPTouchController::init m_DeviceCnt[%d] <= 0, do not enumerate any device", m_DeviceCnt);
        return false;
    }
    gLog.log(L"EETIPCAPTouchController::init success, m_DeviceCnt: %d", m_DeviceCnt);
    return true;
}

bool EETIPCAPTouchController::openDevice()
{
    if (m_DeviceCnt < 1) {
        m_hFirstDeviceHandle = nullptr;
        gLog.log(L"EETIPCAPTouchController::openDevice fail,  m_DeviceCnt[%d] <= 0, do not enumerate any touch device",
                 m_DeviceCnt);
        return false;
    }
    // An open handle is refused rather than replaced, so a second open cannot leak the first.
    // Callers must close before opening again.
    if (m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::openDevice fail, has opened touch device");
        return false;
    }
    // Only entry 0 is ever opened. The other entries stay readable through device().
    m_hFirstDeviceHandle = OpenHIDDevice(m_devices[0]);
    if (!m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::openDevice, OpenHIDDevice fail");
        return false;
    }
    gLog.log(L"EETIPCAPTouchController::openDevice, OpenHIDDevice success, m_hFirstDeviceHandle:%p",
             m_hFirstDeviceHandle);
    return true;
}

void EETIPCAPTouchController::closeDevice()
{
    if (!m_hFirstDeviceHandle)
        return;
    gLog.log(L"EETIPCAPTouchController::closeDevice, CloseHIDDevice m_hFirstDeviceHandle:%p", m_hFirstDeviceHandle);
    if (!CloseHIDDevice(m_hFirstDeviceHandle))
        gLog.log(L"EETIPCAPTouchController::closeDevice, CloseHIDDevice fail, m_hFirstDeviceHandle:%p",
                 m_hFirstDeviceHandle);
    // Cleared whether or not the close succeeded, so a later openDevice is not refused.
    m_hFirstDeviceHandle = nullptr;
}

bool EETIPCAPTouchController::setTouchState(BYTE mode)
{
    if (!m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::setTouchState fail, 0 == m_hFirstDeviceHandle");
        return false;
    }
    // The mode reaches the device unchecked here. EETIPCAPTouchUtil limits it to 0 or 1.
    if (!PCAPSetTouchState(m_hFirstDeviceHandle, EETI_PCAP_TOUCH_STATE_TYPE, mode)) {
        gLog.log(L"EETIPCAPTouchController::setTouchState, PCAPSetTouchState fail, m_hFirstDeviceHandle:%p, mode:%u",
                 m_hFirstDeviceHandle, mode);
        return false;
    }
    return true;
}

bool EETIPCAPTouchController::getTouchState(BYTE* mode)
{
    if (!m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::getTouchState fail, 0 == m_hFirstDeviceHandle");
        return false;
    }
    if (!PCAPGetTouchState(m_hFirstDeviceHandle, EETI_PCAP_TOUCH_STATE_TYPE, mode)) {
        gLog.log(L"EETIPCAPTouchController::getTouchState, PCAPGetTouchState fail, m_hFirstDeviceHandle:%p",
                 m_hFirstDeviceHandle);
        return false;
    }
    return true;
}

bool EETIPCAPTouchController::setAPenScan(BYTE state)
{
    if (!m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::setAPenScan fail, 0 == m_hFirstDeviceHandle");
        return false;
    }
    if (!SetAPenScan(m_hFirstDeviceHandle, state)) {
        gLog.log(L"EETIPCAPTouchController::setAPenScan, SetAPenScan fail, m_hFirstDeviceHandle:%p, state:%u",
                 m_hFirstDeviceHandle, state);
        return false;
    }
    return true;
}

bool EETIPCAPTouchController::ex5960SetWorkingMode(WORD mode)
{
    if (!m_hFirstDeviceHandle) {
        gLog.log(L"EETIPCAPTouchController::ex5960SetWorkingMode fail, 0 == m_hFirstDeviceHandle");
        return false;
    }
    if (!EX5960SetWorkingMode(m_hFirstDeviceHandle, mode)) {
        gLog.log(L"EETIPCAPTouchController::ex5960SetWorkingMode, EX5960SetWorkingMode fail, "
                 L"m_hFirstDeviceHandle:%p, mode:%u",
                 m_hFirstDeviceHandle, mode);
        return false;
    }
    // Recorded only after the device accepts the mode, so workingMode() reports the last mode that
    // was accepted.
    m_workingMode = mode;
    return true;
}
