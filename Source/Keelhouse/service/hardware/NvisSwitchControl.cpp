/*
 * Reads and writes single embedded-controller bytes through the HvnApi EC device, and builds the
 * NVIS/day mode switch on EC byte EC_NVIS. The global gHvnRwEc opens the device lazily, under its
 * mutex, on the first read or write. On the first successful open it registers closeEcAtExit, so
 * the device is closed at exit while logging still works. The static isSupport, getMode and
 * setMode all go through gHvnRwEc.
 */
#include "NvisSwitchControl.h"

#include "CHVLog.h"
#include "HvnApi64.h"

#include <cstdlib>

namespace {

const BYTE EC_NVIS = 0x60;
const BYTE NVIS_DAY_BIT = 0x02;

} // namespace

NvisSwitchControl gHvnRwEc;

namespace {

// Registered after the logs were built, so it runs before they are torn down.
void closeEcAtExit()
{
    gHvnRwEc.close();
}

} // namespace

NvisSwitchControl::NvisSwitchControl() : m_ecDevice(nullptr) {}

NvisSwitchControl::~NvisSwitchControl()
{
    // Normally closed already by closeEcAtExit; the logs may be gone here.
    if (m_ecDevice != nullptr) {
        HvnApi_ECDevice_Close();
        m_ecDevice = nullptr;
    }
}

void NvisSwitchControl::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ecDevice == nullptr)
        return;
    if (!HvnApi_ECDevice_Close())
        gLog.log(L"NvisSwitchControl::close HvnApi_ECDevice_Close fail");
    m_ecDevice = nullptr;
}

// Under m_mutex.
bool NvisSwitchControl::open()
{
    // The handle is kept open between calls, so only the first access, or the first after close,
    // opens the device.
    if (m_ecDevice != nullptr)
        return true;
    m_ecDevice = HvnApi_ECDevice_Open();
    if (m_ecDevice == nullptr) {
        gLog.log(L"NvisSwitchControl::open m_hvnApiHelper.ECDevice_Open fail");
        return false;
    }
    // A function-local static registers the exit handler only once, on the first successful open,
    // even if the device is later closed and opened again.
    static const bool closeRegistered = std::atexit(closeEcAtExit) == 0;
    (void)closeRegistered;
    return true;
}

bool NvisSwitchControl::readByte(BYTE address, BYTE* value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!open()) {
        gLog.log(L"NvisSwitchControl::readByte open fail");
        return false;
    }
    if (!HvnApi_ECDevice_ReadByte(address, value)) {
        gLog.log(L"NvisSwitchControl::readByte m_hvnApiHelper.ECDevice_ReadByte fail");
        return false;
    }
    return true;
}

bool NvisSwitchControl::writeByte(BYTE address, BYTE value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!open()) {
        gLog.log(L"NvisSwitchControl::writeByte open fail");
        return false;
    }
    if (!HvnApi_ECDevice_WriteByte(address, value)) {
        gLog.log(L"NvisSwitchControl::writeByte m_hvnApiHelper.ECDevice_WriteByte fail");
        return false;
    }
    return true;
}

bool NvisSwitchControl::isSupport()
{
    BYTE value = 0;
    bool read = gHvnRwEc.readByte(EC_NVIS, &value);
    if (!read)
        gLog.log(L"NvisSwitchControl::isSupport ECDevice_ReadByte fail");
    if (read && (value & 0x01)) {
        gLog.log(L"NvisSwitchControl::isSupport support NVIS");
        return true;
    }
    gLog.log(L"CFunNvisSwitch::isNvisPanel donot support NVIS");
    return false;
}

int NvisSwitchControl::getMode()
{
    BYTE value = 0;
    if (!gHvnRwEc.readByte(EC_NVIS, &value)) {
        gLog.log(L"NvisSwitchControl::getMode gHvnRwEc.readByte fail nvisMode=%d", 0);
        return 0;
    }
    // A set NVIS_DAY_BIT means day mode and a clear bit means NVIS. E.g. 0x03 gives DAY_MODE and
    // 0x01 gives NVIS_MODE.
    return (value & NVIS_DAY_BIT) ? DAY_MODE : NVIS_MODE;
}

bool NvisSwitchControl::setMode(int mode)
{
    BYTE old = 0;
    if (!gHvnRwEc.readByte(EC_NVIS, &old)) {
        gLog.log(L"NvisSwitchControl::setMode gHvnRwEc.readByte fail");
        return false;
    }
    // Read-modify-write changes only NVIS_DAY_BIT and keeps every other bit. When the bit already
    // matches, nothing is written and true is returned.
    BYTE data = mode == NVIS_MODE ? static_cast<BYTE>(old & ~NVIS_DAY_BIT) : static_cast<BYTE>(old | NVIS_DAY_BIT);
    if (data != old && !gHvnRwEc.writeByte(EC_NVIS, data)) {
        gLog.log(L"NvisSwitchControl::setMode gHvnRwEc.writeByte fail data=%x", data);
        return false;
    }
    return true;
}
