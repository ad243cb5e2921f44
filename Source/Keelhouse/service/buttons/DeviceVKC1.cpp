/*
 * Replaces function id 19 with 10 in the default data when NVRAM marks the old icons, using
 * DeviceVKA1's test. Normal and Winlogon change together when either holds 19, Fn changes on its
 * own, and no parameter is swapped.
 */
#include "DeviceVKC1.h"

#include "CQMXml.h"

#include <utility>

DeviceVKC1::DeviceVKC1(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile)
    : DeviceVKA1(deviceInfo, std::move(deviceFile))
{
}

void DeviceVKC1::changeBtnsDefaultConfigurationForOldIcons()
{
    if (!isOldIcons())
        return;
    for (const auto& db : CQMXml::getInstance().m_deviceButtons) {
        DefaultConfiguration& normal = db->DefaultConfigurations[WT_NORMAL];
        DefaultConfiguration& winlogon = db->DefaultConfigurations[WT_WINLOGON];
        if (normal.FunctionId == 19 || winlogon.FunctionId == 19) {
            normal.FunctionId = 10;
            winlogon.FunctionId = 10;
        }
        if (db->DefaultConfigurations[WT_FN].FunctionId == 19)
            db->DefaultConfigurations[WT_FN].FunctionId = 10;
    }
}
