/*
 * Sets or clears bit 7 of the embedded controller's NVIS byte by read, modify and write, so the
 * other bits keep their values. The write is skipped when the bit already has the wanted value.
 */
#include "CFunNvisSwitch.h"

#include "CHVLog.h"
#include "NvisSwitchControl.h"

namespace {

const BYTE EC_NVIS = 0x60;
const BYTE APP_CONTROL_BIT = 0x80;

} // namespace

void CFunNvisSwitch::appControlNvis(bool on)
{
    BYTE old = 0;
    if (!gHvnRwEc.readByte(EC_NVIS, &old)) {
        gLog.log(L"CFunNvisSwitch::appControlNvis gHvnRwEc.readByte fail");
        return;
    }
    BYTE data = on ? static_cast<BYTE>(old | APP_CONTROL_BIT) : static_cast<BYTE>(old & ~APP_CONTROL_BIT);
    if (data != old && !gHvnRwEc.writeByte(EC_NVIS, data))
        gLog.log(L"CFunNvisSwitch::appControlNvis gHvnRwEc.writeByte fail data=%x", data);
}
