/*
 * Drives the UHF RFID read function. init opens the reader communication and then sets the RFID
 * and scanner control bits in one EC byte. unInit tears down the events and clears both bits, and
 * a resume from sleep sets the bits again. Each button event is first sent to the reader program
 * as a press or a release. Only when that send succeeds and the registry marks trigger mode does
 * the EC trigger bit follow the button, and a failure in either step sets m_eventFailed. All three
 * bits live in the same EC byte and are changed by read-modify-write, so each write keeps the
 * other bits as they were read.
 */
#include "Func0015UHFRFIDRead.h"

#include "CHVLog.h"
#include "NvisSwitchControl.h"

// Opened under HKEY_LOCAL_MACHINE in the 64-bit view by kwIsTriggerMode.
const wchar_t Func0015UHFRFIDRead::TRIGGER_KEY[] = L"Software\\Workhaven\\Scanlatch\\Rfid";

Func0015UHFRFIDRead::~Func0015UHFRFIDRead() = default;

// Stops at the first failing step. A failed communication init leaves both control bits untouched,
// and a failed RFID flag leaves the scanner flag as it was.
bool Func0015UHFRFIDRead::init()
{
    if (!m_UHFRFIDReadCommunication.init()) {
        gLog.log(L"Func0015UHFRFIDRead::init m_UHFRFIDReadCommunication.init() fail");
        return false;
    }
    if (!setUHFRFIDControlFlag(true)) {
        gLog.log(L"Func0015UHFRFIDRead::init setUHFRFIDControlFlag(true) fail");
        return false;
    }
    if (!setScannerControlFlag(true)) {
        gLog.log(L"Func0015UHFRFIDRead::init setScannerControlFlag(true) fail");
        return false;
    }
    gLog.log(L"Func0015UHFRFIDRead::init success");
    return true;
}

// The three steps run regardless of each other's results; a failed clear shows only in setFlag's
// own log line.
void Func0015UHFRFIDRead::unInit()
{
    gLog.log(L"UHFRFIDReadCommunication::unInit enter");
    m_UHFRFIDReadCommunication.unInitEvent();
    gLog.log(L"UHFRFIDReadCommunication::unInit exit");
    setUHFRFIDControlFlag(false);
    setScannerControlFlag(false);
}

void Func0015UHFRFIDRead::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    // Only the two resume power events pass. Each flag is set on its own, so one failing does not
    // keep the other from being set.
    if (dwControl != SERVICE_CONTROL_POWEREVENT ||
        (dwEventType != PBT_APMRESUMESUSPEND && dwEventType != PBT_APMRESUMEAUTOMATIC))
        return;
    gLog.log(L"Func0015UHFRFIDRead::onServiceContrlEvent resume, setUHFRFIDControlFlag(true)/setScannerControlFlag(true)");
    if (!setUHFRFIDControlFlag(true))
        gLog.log(L"Func0015UHFRFIDRead::onServiceContrlEvent setUHFRFIDControlFlag(true) fail");
    if (!setScannerControlFlag(true))
        gLog.log(L"Func0015UHFRFIDRead::onServiceContrlEvent setScannerControlFlag(true) fail");
}

void Func0015UHFRFIDRead::onBtnEvent(DWORD, DWORD btnEvent)
{
    // Only 1 counts as a press; every other value is taken as a release.
    bool pressed = btnEvent == 1;
    if (!m_UHFRFIDReadCommunication.sendEvent(pressed ? UHFRFID_EVENT_PRESS : UHFRFID_EVENT_RELEASE)) {
        gLog.log(L"Func0015UHFRFIDRead::onBtnEvent m_UHFRFIDReadCommunication.sendEvent fail");
        m_eventFailed = true;
        return;
    }
    // The trigger bit is touched only after the event reached the reader program. With trigger
    // mode off, the event is still counted as handled.
    if (!kwIsTriggerMode())
        return;
    if (triggerUHFRFID(pressed)) {
        gLog.log(L"Func0015UHFRFIDRead::onBtnEvent triggerUHFRFID success");
    } else {
        gLog.log(L"Func0015UHFRFIDRead::onBtnEvent triggerUHFRFID fail");
        m_eventFailed = true;
    }
}

// On when UHFRFIDTrigger reads 1, or when the key opens but the value is missing, not a DWORD or
// of another size (then 1 is assumed). A key that cannot be opened leaves -1, which means off.
// Example: a value of 0 gives false; a key without the value gives true.
bool Func0015UHFRFIDRead::kwIsTriggerMode()
{
    HKEY key = nullptr;
    int trigger = -1;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TRIGGER_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        DWORD value = 0, type = 0, size = sizeof value;
        LONG rc = RegQueryValueExW(key, L"UHFRFIDTrigger", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        trigger = (rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) ? static_cast<int>(value) : 1;
    }
    gLog.log(L"Func0015UHFRFIDRead::kwIsTriggerMode trigger=%d", trigger);
    return trigger == 1;
}

bool Func0015UHFRFIDRead::triggerUHFRFID(bool pressed)
{
    BYTE old = 0;
    if (!gHvnRwEc.readByte(EC_UHFRFID, &old)) {
        gLog.log(L"Func0015UHFRFIDRead::triggerUHFRFID HvnApi_ECDevice_ReadByte fail trigger=%d", pressed ? 1 : 0);
        return false;
    }
    // Example: old 0x22 on a press gives 0x23, and 0x23 on a release gives 0x22. When the bit
    // already has the wanted state, no write is made.
    BYTE value = pressed ? static_cast<BYTE>(old | TRIGGER_BIT) : static_cast<BYTE>(old & ~TRIGGER_BIT);
    if (value != old && !gHvnRwEc.writeByte(EC_UHFRFID, value)) {
        gLog.log(L"Func0015UHFRFIDRead::triggerUHFRFID HvnApi_ECDevice_WriteByte fail trigger=%d", pressed ? 1 : 0);
        return false;
    }
    return true;
}

// The log texts take the wanted state as their one %d. Example: old 0x03 with mask 0x20 switched
// on gives 0x23; if the bit is already set, the write is skipped and the result is true.
bool Func0015UHFRFIDRead::setFlag(BYTE mask, bool on, const wchar_t* readFail, const wchar_t* writeFail)
{
    BYTE old = 0;
    if (!gHvnRwEc.readByte(EC_UHFRFID, &old)) {
        gLog.log(readFail, on ? 1 : 0);
        return false;
    }
    BYTE value = on ? static_cast<BYTE>(old | mask) : static_cast<BYTE>(old & ~mask);
    if (value != old && !gHvnRwEc.writeByte(EC_UHFRFID, value)) {
        gLog.log(writeFail, on ? 1 : 0);
        return false;
    }
    return true;
}

// Virtual: Func0018UHFRFIDReadPure replaces both setters, so init, unInit and resume then leave
// these bits as they are.
bool Func0015UHFRFIDRead::setUHFRFIDControlFlag(bool on)
{
    return setFlag(RFID_CONTROL_BIT, on, L"Func0015UHFRFIDRead::setUHFRFIDControlFlag HvnApi_ECDevice_ReadByte fail manual=%d",
                   L"Func0015UHFRFIDRead::setUHFRFIDControlFlag HvnApi_ECDevice_WriteByte fail manual=%d");
}

bool Func0015UHFRFIDRead::setScannerControlFlag(bool on)
{
    return setFlag(SCANNER_CONTROL_BIT, on,
                   L"Func0015UHFRFIDRead::setScannerControlFlag HvnApi_ECDevice_ReadByte fail manual=%d",
                   L"Func0015UHFRFIDRead::setScannerControlFlag HvnApi_ECDevice_WriteByte fail manual=%d");
}
