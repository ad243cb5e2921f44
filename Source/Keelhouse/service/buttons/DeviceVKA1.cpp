/*
 * Rewrites default assignments in the shared device-file data when NVRAM marks the old icons,
 * before Device::init builds the buttons from that data. isOldIcons reads the NVRAM block through
 * the device library, and changeBtnsDefaultConfigurationForOldIcons then edits each button's three
 * layer records in place.
 */
#include "DeviceVKA1.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "HvnApi64.h"

#include <utility>

DeviceVKA1::DeviceVKA1(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile) : Device(deviceInfo, std::move(deviceFile))
{
}

DeviceVKA1::~DeviceVKA1() = default;

bool DeviceVKA1::init()
{
    // Changes the model's defaults before the buttons read them.
    changeBtnsDefaultConfigurationForOldIcons();
    return Device::init();
}

bool DeviceVKA1::isOldIcons()
{
    BYTE nvram[256] = {};
    // A failed read counts as new icons, so the defaults stay as the file gives them.
    if (HvnApi_Read_NVRAM(nvram)) {
        BYTE iconByte = nvram[0xE1];
        gLog.log(L"DeviceVKA1::isOldIcons iconByte=%x", iconByte);
        // Bit 1 set and bit 2 clear: 0x0A & 6 is 2, which means old icons; 0x0E & 6 is 6, which
        // means new icons.
        if ((iconByte & 6) == 2) {
            gLog.log(L"DeviceVKA1::isOldIcons is old icons");
            return true;
        }
    } else {
        gLog.log(L"DeviceVKA1::isOldIcons HvnApi_Read_NVRAM fail");
    }
    gLog.log(L"DeviceVKA1::isOldIcons is not old icons, it is new icons");
    return false;
}

void DeviceVKA1::changeBtnsDefaultConfigurationForOldIcons()
{
    if (!isOldIcons())
        return;
    for (const auto& db : CQMXml::getInstance().m_deviceButtons) {
        DefaultConfiguration& normal = db->DefaultConfigurations[WT_NORMAL];
        DefaultConfiguration& winlogon = db->DefaultConfigurations[WT_WINLOGON];
        DefaultConfiguration& fn = db->DefaultConfigurations[WT_FN];
        bool changed = false;
        // Normal and Winlogon change together: a normal 19 with a Winlogon 4 leaves both as 10.
        if (normal.FunctionId == 19 || winlogon.FunctionId == 19) {
            normal.FunctionId = 10;
            winlogon.FunctionId = 10;
            changed = true;
        }
        // An Fn of 19 ends this button's changes, so the parameter swap below is skipped, as it is
        // for a button changed just above.
        if (fn.FunctionId == 19) {
            fn.FunctionId = 10;
            continue;
        }
        if (changed)
            continue;
        // Every 11 with "Down" becomes "Up". Only when none did that do "Up" records become
        // "Down", so "Down" in normal with "Up" in Fn ends with both "Up".
        bool flipped = false;
        for (DefaultConfiguration& dc : db->DefaultConfigurations)
            if (dc.FunctionId == 11 && dc.AppParameter == L"Down") {
                dc.AppParameter = L"Up";
                flipped = true;
            }
        if (!flipped)
            for (DefaultConfiguration& dc : db->DefaultConfigurations)
                if (dc.FunctionId == 11 && dc.AppParameter == L"Up")
                    dc.AppParameter = L"Down";
    }
}
