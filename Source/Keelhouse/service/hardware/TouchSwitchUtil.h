// Touch devices as the touch switch finds them in the device tree: records of
// their properties and hardware ids, the enumerations that produce them,
// their state through the device console, and the discovery that picks the
// one device whose disabling switches touch input off.
#pragma once

#include "DeviceTree.h"

#include <windows.h>

#include <string>
#include <vector>

// One hardware id taken apart: "A\B\C&D" has the prefix "A\B" and the items C, D.
struct HardwareIdItem {
    std::wstring hwid;
    std::wstring prefix;
    std::vector<std::wstring> items;
};

struct TouchDevice {
    std::wstring DeviceDesc;
    std::wstring DeviceClass;
    GUID DeviceClassGuid = {};
    std::wstring DeviceEnumerator;
    std::vector<HardwareIdItem> HardwareIds;
    std::vector<std::wstring> KeywordsItems;
    HardwareIdItem HwidForCtl;
    DWORD DevStatus = 0;
};

typedef std::vector<std::vector<std::wstring>> KeywordGroups;

void parseHardwareIdItem(HardwareIdItem& item);
// Zero-terminated ids, at most 2048 characters; an empty id ends the list.
std::vector<HardwareIdItem> parseHardwareIds(const wchar_t* buffer, size_t length);
std::wstring getDevconHwid(const TouchDevice& device);
std::wstring keywordsItemsToString(const std::vector<std::wstring>& items);
bool containsIgnoreCase(const std::wstring& text, const std::wstring& part);
bool equalsIgnoreCase(const std::wstring& a, const std::wstring& b);

bool matchKeywordGroup(const std::vector<std::wstring>& group, const HardwareIdItem& item,
                       std::vector<std::wstring>& matchedItems);
bool matchKeywordGroups(const KeywordGroups& groups, const HardwareIdItem& item,
                        std::vector<std::wstring>& matchedItems);
void fillKeywordsItems(TouchDevice& device, const KeywordGroups& groups);
size_t countCommonItems(std::vector<std::wstring> listA, std::vector<std::wstring> listB);
std::vector<TouchDevice> removeSameHwidItemsTouchDevices(const std::vector<TouchDevice>& devices);

class TouchSwitchUtil {
public:
    static bool getAndFillDevicePropertys(const DeviceProperties& properties, TouchDevice& device);
    static std::vector<TouchDevice> findTouchDevices(const std::wstring& hwid, bool presentOnly);
    static std::vector<TouchDevice> findDevicesByClassGuid(const GUID& classGuid);
    static std::vector<TouchDevice> findTouchRelatedDevices(const TouchDevice& touchDevice);
    static std::vector<TouchDevice> removeTouchDevicesByEnumerator(const std::vector<TouchDevice>& devices,
                                                                   const std::wstring& enumerator);

    // The device console beside the service and the service's folder.
    static bool getHvnDevcon(std::wstring& devconPath, std::wstring& folder);
    static bool getAndFillDevicesStatus(std::vector<TouchDevice>& devices);
    static bool enableDevicesStatus(const std::vector<TouchDevice>& devices, std::vector<TouchDevice>& enabledDevices);
    static bool restoreDevicesStatus(const std::vector<TouchDevice>& devices);

    static void printTouchDeviceInfo(const TouchDevice& device);
    static void printTouchDevicesInfo(const std::vector<TouchDevice>& devices);

    static bool findClosestTouchInterfaceDevice(const TouchDevice& baseDevice,
                                                const std::vector<TouchDevice>& candidates, TouchDevice& chosen);
    static std::vector<TouchDevice> smartFindTouchDevices(const std::wstring& touchHwid);
    // The hardware id to switch; TOUCH_HWID when no other device qualifies;
    // empty when no touch device is found.
    static std::wstring findTouchInterfaceDevice(const std::wstring& touchHwid, const KeywordGroups& groups);

    // Tests keep their device console and its table in a folder of their own
    // (empty: the service's folder again).
    static void setFolderForTest(const std::wstring& folder);
};
