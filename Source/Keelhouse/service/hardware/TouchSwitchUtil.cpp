/*
 * Finds the hardware id used to enable or disable touch, starting from a configured touch hardware
 * id. Devices come from deviceTree() as DeviceProperties and become TouchDevice records. Each
 * hardware id is split into a prefix and &-separated items, which keyword groups then match.
 * findTouchInterfaceDevice runs the search: smartFindTouchDevices locates the touch device, if
 * needed by briefly enabling disabled HID-class devices through devcon and restoring them. The
 * related devices are then narrowed by enumerator, class GUID and item overlap to one.
 */
#include "TouchSwitchUtil.h"

#include "CHVLog.h"
#include "HvnDevcon.h"
#include "OwnProgramPath.h"
#include "QMRecords.h"
#include "ServiceStopping.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <mutex>

namespace {

// At most this many wide characters of a hardware-id list are scanned. A string still unterminated
// at that point is dropped.
const size_t HARDWARE_IDS_SCAN_CHARS = 2048;
// Class GUID passed to findDevicesByClassGuid when no present touch device is found.
const GUID GUID_HID_CLASS = {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
// Enumerator name compared ignoring case. Devices with it are removed from the HID-class list in
// smartFindTouchDevices, and it is the default base enumerator.
const wchar_t HID_ENUMERATOR[] = L"HID";

std::wstring lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(towlower(c));
    return s;
}

std::wstring guidText(const GUID& g)
{
    wchar_t buf[64] = {};
    _snwprintf(buf, 63, L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned>(g.Data1),
               g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
               g.Data4[7]);
    return buf;
}

// Joins only the first count pieces, so parseHardwareIdItem can leave out the last one. count must
// not exceed pieces.size().
std::wstring joinPieces(const std::vector<std::wstring>& pieces, size_t count, const wchar_t* separator)
{
    std::wstring out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

// An empty buffer gives no items without scanning.
std::vector<HardwareIdItem> hardwareIdsOf(const DeviceProperties& d)
{
    if (d.hardwareIds.empty())
        return std::vector<HardwareIdItem>();
    return parseHardwareIds(d.hardwareIds.data(), d.hardwareIds.size());
}

// When non-empty, getHvnDevcon uses this folder instead of the program's own and skips the cache.
std::wstring gTestFolder;

// The devcon path and folder, computed once per process from the module.
struct DevconLocation {
    bool ok = false;
    std::wstring path;
    std::wstring folder;
};

// ok stays false when the program folder cannot be found, so getHvnDevcon tries again on its next
// call.
DevconLocation computeLocation()
{
    DevconLocation loc;
    loc.folder = ownProgramFolder(L"TouchSwitchUtil::getHvnDevcon");
    if (loc.folder.empty())
        return loc;
    loc.path = loc.folder + L"\\devcon.exe";
    loc.ok = true;
    return loc;
}

} // namespace

// All pieces before the last backslash rejoin as the prefix, and the last piece is split at &.
// E.g. HID\VID_1234&PID_5678 gives prefix HID and items VID_1234 and PID_5678. If splitString
// returns no pieces, both fields stay empty.
void parseHardwareIdItem(HardwareIdItem& item)
{
    item.prefix.clear();
    item.items.clear();
    std::vector<std::wstring> pieces = splitString(item.hwid, L'\\');
    if (pieces.empty())
        return;
    item.prefix = joinPieces(pieces, pieces.size() - 1, L"\\");
    item.items = splitString(pieces.back(), L'&');
}

// Reads a list of zero-terminated strings that ends at an empty string, i.e. two zeros in a row.
// E.g. A, zero, B, zero, zero gives items A and B. A string cut off by length or by the scan cap
// is dropped, not returned in part.
std::vector<HardwareIdItem> parseHardwareIds(const wchar_t* buffer, size_t length)
{
    std::vector<HardwareIdItem> out;
    size_t limit = std::min(length, HARDWARE_IDS_SCAN_CHARS);
    std::wstring current;
    for (size_t i = 0; i < limit; ++i) {
        if (buffer[i] != L'\0') {
            current.push_back(buffer[i]);
            continue;
        }
        if (current.empty())
            break;
        HardwareIdItem item;
        item.hwid = current;
        parseHardwareIdItem(item);
        out.push_back(item);
        current.clear();
    }
    return out;
}

// Prefers the longest id containing a backslash, and only if none has one, the longest id of all.
// Ties keep the first. The result is empty when the device has no ids, and getAndFillDevicesStatus
// and restoreDevicesStatus skip such devices.
std::wstring getDevconHwid(const TouchDevice& device)
{
    const HardwareIdItem* best = nullptr;
    for (const HardwareIdItem& h : device.HardwareIds)
        if (h.hwid.find(L'\\') != std::wstring::npos && (!best || h.hwid.size() > best->hwid.size()))
            best = &h;
    if (!best)
        for (const HardwareIdItem& h : device.HardwareIds)
            if (!best || h.hwid.size() > best->hwid.size())
                best = &h;
    return best ? best->hwid : std::wstring();
}

std::wstring keywordsItemsToString(const std::vector<std::wstring>& items)
{
    return L"[" + joinPieces(items, items.size(), L", ") + L"]";
}

bool containsIgnoreCase(const std::wstring& text, const std::wstring& part)
{
    return lower(text).find(lower(part)) != std::wstring::npos;
}

bool equalsIgnoreCase(const std::wstring& a, const std::wstring& b)
{
    return lower(a) == lower(b);
}

// Collects each non-empty item that contains any keyword of the group, ignoring case. The group
// matches when the number of such items reaches the group's size. Items are counted, not distinct
// keywords, so two items matching one keyword count twice. An empty group always matches with no
// items. matchedItems changes only on success.
bool matchKeywordGroup(const std::vector<std::wstring>& group, const HardwareIdItem& item,
                       std::vector<std::wstring>& matchedItems)
{
    std::vector<std::wstring> result;
    for (const std::wstring& entry : item.items) {
        if (entry.empty())
            continue;
        for (const std::wstring& keyword : group) {
            if (!keyword.empty() && containsIgnoreCase(entry, keyword)) {
                result.push_back(entry);
                break;
            }
        }
    }
    if (result.size() < group.size())
        return false;
    matchedItems = result;
    return true;
}

// The first group that matches decides, and later groups are not tried.
bool matchKeywordGroups(const KeywordGroups& groups, const HardwareIdItem& item,
                        std::vector<std::wstring>& matchedItems)
{
    for (const std::vector<std::wstring>& group : groups)
        if (matchKeywordGroup(group, item, matchedItems))
            return true;
    return false;
}

// Across the device's ids, keeps the matched items and the id of the longest id that matches any
// group, with ties going to the earlier id. With no match, KeywordsItems and HwidForCtl keep their
// previous values.
void fillKeywordsItems(TouchDevice& device, const KeywordGroups& groups)
{
    if (device.HardwareIds.empty() || groups.empty())
        return;
    size_t best = 0;
    for (const HardwareIdItem& h : device.HardwareIds) {
        std::vector<std::wstring> matched;
        if (matchKeywordGroups(groups, h, matched) && h.hwid.size() > best) {
            best = h.hwid.size();
            device.KeywordsItems = matched;
            device.HwidForCtl = h;
        }
    }
}

// Takes copies so sorting leaves the callers' vectors alone. set_intersection counts duplicates by
// multiplicity, e.g. {a,a,b} and {a,b} share 2.
size_t countCommonItems(std::vector<std::wstring> listA, std::vector<std::wstring> listB)
{
    std::sort(listA.begin(), listA.end());
    std::sort(listB.begin(), listB.end());
    std::vector<std::wstring> common;
    std::set_intersection(listA.begin(), listA.end(), listB.begin(), listB.end(), std::back_inserter(common));
    return common.size();
}

// Keeps the first device of each group whose KeywordsItems are the same multiset, and drops later
// ones of equal size whose items are all shared. Order is kept. All devices with no keyword items
// count as the same, so only the first of them stays.
std::vector<TouchDevice> removeSameHwidItemsTouchDevices(const std::vector<TouchDevice>& devices)
{
    std::vector<TouchDevice> kept;
    for (const TouchDevice& d : devices) {
        bool same = false;
        for (const TouchDevice& k : kept) {
            size_t n = k.KeywordsItems.size();
            if (d.KeywordsItems.size() == n && countCommonItems(k.KeywordsItems, d.KeywordsItems) == n) {
                same = true;
                break;
            }
        }
        if (!same)
            kept.push_back(d);
    }
    return kept;
}

namespace {

// A property the tree could not read stays as it was and leaves its line.
template <typename T>
void takeProperty(DWORD error, const T& value, T& field, const wchar_t* key)
{
    if (error == 0)
        field = value;
    else
        gLog.log(L"TouchSwitchUtil::getAndFillDevicePropertys, %s fail GetLastError:%d", key, error);
}

} // namespace

// Always returns true. A property with a nonzero error keeps the record's existing value.
bool TouchSwitchUtil::getAndFillDevicePropertys(const DeviceProperties& p, TouchDevice& device)
{
    takeProperty(p.deviceDescError, p.deviceDesc, device.DeviceDesc, L"DEVPKEY_Device_DeviceDesc");
    takeProperty(p.deviceClassError, p.deviceClass, device.DeviceClass, L"DEVPKEY_Device_Class");
    takeProperty(p.classGuidError, p.classGuid, device.DeviceClassGuid, L"DEVPKEY_Device_ClassGuid");
    takeProperty(p.enumeratorError, p.enumerator, device.DeviceEnumerator, L"DEVPKEY_Device_EnumeratorName");
    takeProperty(p.hardwareIdsError, hardwareIdsOf(p), device.HardwareIds, L"DEVPKEY_Device_HardwareIds");
    return true;
}

namespace {

// The devices the tree lists (present ones only, or all) that KEEP accepts,
// as records; a failed listing is logged under CALLER and gives none.
template <typename Keep>
std::vector<TouchDevice> collectDevices(bool presentOnly, const wchar_t* caller, Keep keep)
{
    std::vector<TouchDevice> out;
    std::vector<DeviceProperties> all;
    DWORD error = 0;
    if (!deviceTree().listDevices(presentOnly, all, error)) {
        gLog.log(L"TouchSwitchUtil::%s SetupDiGetClassDevs fail, GetLastError:%d", caller, error);
        return out;
    }
    for (const DeviceProperties& p : all) {
        if (!keep(p))
            continue;
        TouchDevice d;
        TouchSwitchUtil::getAndFillDevicePropertys(p, d);
        out.push_back(d);
    }
    return out;
}

} // namespace

// A device matches when any of its hardware ids equals hwid, ignoring case. Devices whose id list
// could not be read are left out.
std::vector<TouchDevice> TouchSwitchUtil::findTouchDevices(const std::wstring& hwid, bool presentOnly)
{
    return collectDevices(presentOnly, L"findTouchDevices", [&](const DeviceProperties& p) {
        if (p.hardwareIdsError != 0)
            return false;
        bool match = false;
        for (const HardwareIdItem& h : hardwareIdsOf(p))
            match = match || equalsIgnoreCase(h.hwid, hwid);
        return match;
    });
}

std::vector<TouchDevice> TouchSwitchUtil::findDevicesByClassGuid(const GUID& classGuid)
{
    return collectDevices(true, L"findDevicesByClassGuid", [&](const DeviceProperties& p) {
        return p.classGuidError == 0 && IsEqualGUID(p.classGuid, classGuid);
    });
}

// Present devices with some hardware id that contains every keyword item of the touch device. Any
// device whose ids include the touch device's own HwidForCtl id is excluded. With empty
// KeywordsItems, every present device with readable ids counts as related.
std::vector<TouchDevice> TouchSwitchUtil::findTouchRelatedDevices(const TouchDevice& touchDevice)
{
    return collectDevices(true, L"findTouchRelatedDevices", [&](const DeviceProperties& p) {
        if (p.hardwareIdsError != 0)
            return false;
        bool same = false, related = false;
        for (const HardwareIdItem& h : hardwareIdsOf(p)) {
            same = same || equalsIgnoreCase(h.hwid, touchDevice.HwidForCtl.hwid);
            bool all_in = true;
            for (const std::wstring& k : touchDevice.KeywordsItems)
                all_in = all_in && containsIgnoreCase(h.hwid, k);
            related = related || all_in;
        }
        return !same && related;
    });
}

std::vector<TouchDevice> TouchSwitchUtil::removeTouchDevicesByEnumerator(const std::vector<TouchDevice>& devices,
                                                                         const std::wstring& enumerator)
{
    std::vector<TouchDevice> out;
    for (const TouchDevice& d : devices)
        if (!equalsIgnoreCase(d.DeviceEnumerator, enumerator))
            out.push_back(d);
    return out;
}

void TouchSwitchUtil::setFolderForTest(const std::wstring& folder)
{
    gTestFolder = folder;
}

// The mutex guards the cached location across threads. A failed lookup is not cached and is
// retried on the next call.
bool TouchSwitchUtil::getHvnDevcon(std::wstring& devconPath, std::wstring& folder)
{
    if (!gTestFolder.empty()) {
        folder = gTestFolder;
        devconPath = gTestFolder + L"\\devcon.exe";
        return true;
    }
    static std::mutex once;
    static DevconLocation location;
    std::lock_guard<std::mutex> lock(once);
    if (!location.ok)
        location = computeLocation();
    if (!location.ok)
        return false;
    devconPath = location.path;
    folder = location.folder;
    return true;
}

namespace {

enum class DevconStep { NoDevices, NoDevcon, Ready };

// The device console for work on DEVICES: none is needed for no devices;
// each way out leaves its line under the caller's name.
DevconStep prepareDevcon(const std::vector<TouchDevice>& devices, const wchar_t* caller, const wchar_t* failCaller,
                         std::wstring& devcon, std::wstring& folder)
{
    if (devices.empty()) {
        gLog.log(L"TouchSwitchUtil::%s, 0 == touchDevices.size()", caller);
        return DevconStep::NoDevices;
    }
    if (!TouchSwitchUtil::getHvnDevcon(devcon, folder)) {
        gLog.log(L"TouchSwitchUtil::%s, getHvnDevcon fail", failCaller);
        return DevconStep::NoDevcon;
    }
    return DevconStep::Ready;
}

} // namespace

// Returns true also for an empty list, and false only when devcon cannot be located. Devices with
// no usable id keep their DevStatus.
bool TouchSwitchUtil::getAndFillDevicesStatus(std::vector<TouchDevice>& devices)
{
    std::wstring devcon, folder;
    DevconStep step = prepareDevcon(devices, L"getAndFillDevicesStatus", L"getAndFillDevicesStatus", devcon, folder);
    if (step != DevconStep::Ready)
        return step == DevconStep::NoDevices;
    for (TouchDevice& d : devices) {
        std::wstring id = getDevconHwid(d);
        if (!id.empty())
            d.DevStatus = static_cast<DWORD>(HvnDevcon::getStatus(devcon, id, folder, serviceStoppingEvent()));
    }
    return true;
}

bool TouchSwitchUtil::enableDevicesStatus(const std::vector<TouchDevice>& devices,
                                          std::vector<TouchDevice>& enabledDevices)
{
    std::wstring devcon, folder;
    DevconStep step = prepareDevcon(devices, L"enableDevicesStatus", L"enableDevicesStatus", devcon, folder);
    if (step != DevconStep::Ready)
        return step == DevconStep::NoDevices;
    for (const TouchDevice& d : devices) {
        // Only devices reported as disabled are enabled and recorded, so restoreDevicesStatus
        // later disables exactly those. The setEnable result is not checked, so every attempted
        // device is recorded.
        if (d.DevStatus != DEVCON_STATUS_DISABLED)
            continue;
        std::wstring id = getDevconHwid(d);
        HvnDevcon::setEnable(devcon, id, true, serviceStoppingEvent());
        enabledDevices.push_back(d);
        gLog.log(L"TouchSwitchUtil::enableDevicesStatus, enable hid device hwid:%s", id.c_str());
    }
    return true;
}

// Sets each device back to its recorded DevStatus: running re-enables it and disabled disables it.
// Other statuses are left alone.
bool TouchSwitchUtil::restoreDevicesStatus(const std::vector<TouchDevice>& devices)
{
    std::wstring devcon, folder;
    DevconStep step = prepareDevcon(devices, L"restoreDevicesStatus", L"enableDevicesStatus", devcon, folder);
    if (step != DevconStep::Ready)
        return step == DevconStep::NoDevices;
    for (const TouchDevice& d : devices) {
        std::wstring id = getDevconHwid(d);
        if (id.empty())
            continue;
        if (d.DevStatus == DEVCON_STATUS_RUNNING) {
            HvnDevcon::setEnable(devcon, id, true, serviceStoppingEvent());
            gLog.log(L"TouchSwitchUtil::restoreDevicesStatus, enable hid device hwid:%s", id.c_str());
        } else if (d.DevStatus == DEVCON_STATUS_DISABLED) {
            // The device console's own argument handling takes the id: no
            // command line of ours is read by a shell.
            HvnDevcon::setEnable(devcon, id, false, serviceStoppingEvent());
            gLog.log(L"TouchSwitchUtil::restoreDevicesStatus, disable hid device hwid:%s", id.c_str());
        }
    }
    return true;
}

void TouchSwitchUtil::printTouchDeviceInfo(const TouchDevice& device)
{
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo *******************************");
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo DeviceDesc:%s ", device.DeviceDesc.c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo DeviceClass:%s", device.DeviceClass.c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo DeviceClassGuid:%s", guidText(device.DeviceClassGuid).c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo DeviceEnumerator:%s", device.DeviceEnumerator.c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo HwidForCtl:%s", device.HwidForCtl.hwid.c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo KeywordsItems:%s",
             keywordsItemsToString(device.KeywordsItems).c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo hardware id count:%d", static_cast<int>(device.HardwareIds.size()));
    for (size_t i = 0; i < device.HardwareIds.size(); ++i)
        gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo hardware id[%d]:%s", static_cast<int>(i),
                 device.HardwareIds[i].hwid.c_str());
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo DevStatus:%d", static_cast<int>(device.DevStatus));
    gLog.log(L"TouchSwitchUtil::printTouchDeviceInfo *******************************");
}

void TouchSwitchUtil::printTouchDevicesInfo(const std::vector<TouchDevice>& devices)
{
    gLog.log(L"TouchSwitchUtil::printTouchDevicesInfo begin------------------------------------------------------");
    gLog.log(L"TouchSwitchUtil::printTouchDevicesInfo touchDevices count:%d", static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
        gLog.log(L"TouchSwitchUtil::printTouchDevicesInfo device index:%d", static_cast<int>(i));
        printTouchDeviceInfo(devices[i]);
    }
    gLog.log(L"TouchSwitchUtil::printTouchDevicesInfo end  ------------------------------------------------------");
}

// Picks the candidate sharing the most HwidForCtl items with the base, and ties keep the earliest.
// best starts at -1, so the first candidate is taken even with nothing in common.
bool TouchSwitchUtil::findClosestTouchInterfaceDevice(const TouchDevice& baseDevice,
                                                      const std::vector<TouchDevice>& candidates, TouchDevice& chosen)
{
    if (candidates.empty()) {
        gLog.log(L"TouchSwitchUtil::findClosestTouchInterfaceDevice fail, 0 == touchInterfaceDevices.size()");
        return false;
    }
    long long best = -1;
    for (const TouchDevice& c : candidates) {
        long long score = static_cast<long long>(countCommonItems(c.HwidForCtl.items, baseDevice.HwidForCtl.items));
        if (score > best) {
            best = score;
            chosen = c;
        }
    }
    return true;
}

// Tries in order: all devices with the id, returned if there are zero or one. Then those of them
// that are present. Then those present after enabling disabled HID-class devices not enumerated by
// HID, which are restored afterwards. Finally all devices again.
std::vector<TouchDevice> TouchSwitchUtil::smartFindTouchDevices(const std::wstring& touchHwid)
{
    std::vector<TouchDevice> all = findTouchDevices(touchHwid, false);
    if (all.empty()) {
        gLog.log(L"TouchSwitchUtil::smartFindTouchDevices fail, do not find out any touch device[%s] in all devices",
                 touchHwid.c_str());
        return all;
    }
    if (all.size() == 1) {
        gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, normal found out one touch device[%s] in all devices",
                 touchHwid.c_str());
        return all;
    }
    gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, find more than one[count:%d] touch devices in all devices, "
             L"detail:",
             static_cast<int>(all.size()));
    printTouchDevicesInfo(all);
    // Several matches among all devices are narrowed to those present.
    std::vector<TouchDevice> present = findTouchDevices(touchHwid, true);
    if (!present.empty()) {
        gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, find out present touch devices, count:%d, detail:",
                 static_cast<int>(present.size()));
        printTouchDevicesInfo(present);
        return present;
    }
    gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, do not find out any present touch devices");
    std::vector<TouchDevice> hid = findDevicesByClassGuid(GUID_HID_CLASS);
    gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, findDevicesByClassGuid hid devices count:%d",
             static_cast<int>(hid.size()));
    std::vector<TouchDevice> presentAfter;
    if (!hid.empty()) {
        printTouchDevicesInfo(hid);
        std::vector<TouchDevice> others = removeTouchDevicesByEnumerator(hid, HID_ENUMERATOR);
        gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, after removeTouchDevicesByEnumerator[%s] hid devices "
                 L"count:%d",
                 HID_ENUMERATOR, static_cast<int>(others.size()));
        if (!others.empty()) {
            getAndFillDevicesStatus(others);
            printTouchDevicesInfo(others);
            std::vector<TouchDevice> enabled;
            // Returns false only when devcon is missing; then no device was enabled and nothing
            // needs restoring.
            if (enableDevicesStatus(others, enabled)) {
                presentAfter = findTouchDevices(touchHwid, true);
                gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, find out present touch devices after enable hid "
                         L"devices, count:%d",
                         static_cast<int>(presentAfter.size()));
                if (!presentAfter.empty())
                    printTouchDevicesInfo(presentAfter);
                // Runs after the present lookup, so the touch device is looked for while the
                // enabled devices are on.
                restoreDevicesStatus(enabled);
            } else {
                gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, enableDevicesStatus fail");
            }
        }
    }
    if (!presentAfter.empty())
        return presentAfter;
    gLog.log(L"TouchSwitchUtil::smartFindTouchDevices, do not find out present touch devices after enable hid "
             L"devices, using all touch devices");
    return all;
}

// Returns an empty string when no touch device exists. Returns the configured id when no related
// device, or no related device of another enumerator, is found. Otherwise returns the HwidForCtl
// id of the chosen related device.
std::wstring TouchSwitchUtil::findTouchInterfaceDevice(const std::wstring& touchHwid, const KeywordGroups& groups)
{
    std::vector<TouchDevice> touch = smartFindTouchDevices(touchHwid);
    if (touch.empty()) {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice smartFindTouchDevices fail, do not find out any touch "
                 L"devcie");
        return std::wstring();
    }
    gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice smartFindTouchDevices touch devices count:%d, detals:",
             static_cast<int>(touch.size()));
    for (TouchDevice& d : touch)
        fillKeywordsItems(d, groups);
    printTouchDevicesInfo(touch);
    // Deduplication by keyword items runs only when several devices remain.
    if (touch.size() > 1) {
        touch = removeSameHwidItemsTouchDevices(touch);
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice after removeSameHwidItemsTouchDevices touchDevices "
                 L"count:%d, detals:",
                 static_cast<int>(touch.size()));
        printTouchDevicesInfo(touch);
    }
    // The first touch device, in list order, that has any related device becomes the base. related
    // keeps that device's list.
    const TouchDevice* base = nullptr;
    std::vector<TouchDevice> related;
    for (const TouchDevice& d : touch) {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice find touch related devices base touch device "
                 L"KeywordsItems:%s",
                 keywordsItemsToString(d.KeywordsItems).c_str());
        related = findTouchRelatedDevices(d);
        if (!related.empty()) {
            base = &d;
            gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice found out touch related devices count:%d",
                     static_cast<int>(related.size()));
            break;
        }
    }
    if (!base) {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice findTouchRelatedDevices do not found any one related "
                 L"device, using configured touch hwid:%s",
                 touchHwid.c_str());
        return touchHwid;
    }
    gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice, find touch related devices count:%d, details:",
             static_cast<int>(related.size()));
    // Related devices get their own keyword matching so their HwidForCtl is set, which the final
    // choice returns.
    for (TouchDevice& d : related)
        fillKeywordsItems(d, groups);
    printTouchDevicesInfo(related);
    std::wstring enumerator = base->DeviceEnumerator;
    gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice, touchDeviceEnumerator:%s", enumerator.c_str());
    // A base with no enumerator is treated as HID-enumerated, so HID devices are still removed.
    if (enumerator.empty())
        enumerator = HID_ENUMERATOR;
    // Related devices sharing the base's enumerator are removed, leaving only devices of other
    // enumerators as candidates.
    std::vector<TouchDevice> candidates = removeTouchDevicesByEnumerator(related, enumerator);
    gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice, afterRemoveSameEnumeratorDevices[Enumerator:%s] devices "
             L"count:%d, details as below:",
             enumerator.c_str(), static_cast<int>(candidates.size()));
    printTouchDevicesInfo(candidates);
    TouchDevice chosen;
    if (candidates.empty()) {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice afterRemoveSameEnumeratorDevices, there is no "
                 L"device[all realted devices are same Enumerator(type)], using configured touch hwid:%s",
                 touchHwid.c_str());
        return touchHwid;
    }
    if (candidates.size() == 1) {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice afterRemoveSameEnumeratorDevices, find only one device, "
                 L"it is normal");
        chosen = candidates[0];
    } else {
        gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice afterRemoveSameEnumeratorDevices, find more than one "
                 L"device[devices count:%d], need findSameDeviceClassTouchInterfaceDevices",
                 static_cast<int>(candidates.size()));
        // Among several candidates, the base's class GUID narrows first. If no candidate or
        // several share it, item overlap decides among the set that remains.
        std::vector<TouchDevice> sameClass;
        for (const TouchDevice& c : candidates)
            if (IsEqualGUID(c.DeviceClassGuid, base->DeviceClassGuid))
                sameClass.push_back(c);
        if (sameClass.size() == 1) {
            gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice findSameDeviceClassGuidTouchInterfaceDevices, find "
                     L"only one device");
            chosen = sameClass[0];
        } else if (sameClass.size() > 1) {
            gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice findSameDeviceClassTouchInterfaceDevices, "
                     L"sameDeviceClassInterfaceDevices.size():%d[>1], need findClosestTouchInterfaceDevice in "
                     L"sameDeviceClassInterfaceDevices",
                     static_cast<int>(sameClass.size()));
            findClosestTouchInterfaceDevice(*base, sameClass, chosen);
        } else {
            gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice findSameDeviceClassTouchInterfaceDevices, 0 == "
                     L"sameDeviceClassInterfaceDevices.size(), need findClosestTouchInterfaceDevice in "
                     L"afterRemoveSameEnumeratorDevices");
            findClosestTouchInterfaceDevice(*base, candidates, chosen);
        }
    }
    gLog.log(L"TouchSwitchUtil::findTouchInterfaceDevice found out hardware id string:%s to enable/disable touch",
             chosen.HwidForCtl.hwid.c_str());
    return chosen.HwidForCtl.hwid;
}
