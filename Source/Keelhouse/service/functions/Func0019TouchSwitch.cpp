/*
 * Narrows the touch switch of 0x17 to one discovered device. parseTouchSwitchParameters reads the
 * touch hardware id and the keyword groups from the app parameter. init runs the discovery through
 * TouchSwitchUtil when the device file is trusted and makes the found id the only one to switch.
 * The first later release or resume may run the discovery once more per process, guarded by a
 * file-scope flag. All switching and resetting then goes through the inherited 0x17 code.
 */
#include "Func0019TouchSwitch.h"

#include "CHVLog.h"
#include "QMRecords.h"

namespace {

// Process-wide: the repeat happens once per service run.
bool gDiscoveredAgain = false;

} // namespace

Func0019TouchSwitch::~Func0019TouchSwitch() = default;

// The flag is shared by every instance in the process; clearing it lets one more discovery run.
void Func0019TouchSwitch::resetOnceForTest()
{
    gDiscoveredAgain = false;
}

bool Func0019TouchSwitch::parseTouchSwitchParameters()
{
    // Layout "hwid,groups": for example "ID,a|b;c" gives the hwid ID and the groups {a, b} and
    // {c}. Fields after the second are logged but not used.
    std::vector<std::wstring> fields = splitString(m_appParameter, L',');
    for (size_t i = 0; i < fields.size(); ++i)
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters index:%d, configured appParameter:%s",
                 static_cast<int>(i), fields[i].c_str());
    if (fields.size() < 2) {
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters fail, appParameters.size()[%d] < 2",
                 static_cast<int>(fields.size()));
        return false;
    }
    m_touchHwid = fields[0];
    if (m_touchHwid.empty()) {
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters fail, 0 == m_touchHwid.size()");
        return false;
    }
    gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters m_touchHwid:%s", m_touchHwid.c_str());
    const std::wstring& keywordsArrayStr = fields[1];
    if (keywordsArrayStr.empty()) {
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters fail, 0 == keywordsArrayStr.size()");
        return false;
    }
    gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters keywordsArrayStr:%s", keywordsArrayStr.c_str());
    std::vector<std::wstring> items = splitString(keywordsArrayStr, L';');
    if (items.empty()) {
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters fail, 0 == keywordsArray.size()");
        return false;
    }
    // Cleared only after the earlier checks passed, so an early failure keeps the previous groups.
    // Empty items are skipped with a log line, and parsing fails only when no group is left.
    m_touchHwidKeywordsArray.clear();
    for (const std::wstring& item : items) {
        if (item.empty()) {
            gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters, 0 == keywordsStr.size()");
            continue;
        }
        std::vector<std::wstring> keywords = splitString(item, L'|');
        if (keywords.empty()) {
            gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters, 0 == keywords.size()");
            continue;
        }
        m_touchHwidKeywordsArray.push_back(keywords);
    }
    if (m_touchHwidKeywordsArray.empty()) {
        gLog.log(L"Func0019TouchSwitch::parseTouchSwitchParameters fail, 0 == "
                 L"m_touchHwidKeywordsArray.getKeywordsCount()");
        return false;
    }
    printTouchHwidKeywordsArray();
    return true;
}

void Func0019TouchSwitch::printTouchHwidKeywordsArray()
{
    gLog.log(L"Func0019TouchSwitch::printTouchHwidKeywordsArray m_touchHwidKeywordsArray count:%d",
             static_cast<int>(m_touchHwidKeywordsArray.size()));
    for (const std::vector<std::wstring>& group : m_touchHwidKeywordsArray)
        gLog.log(L"Func0019TouchSwitch::printTouchHwidKeywordsArray touchHwidKeywords count:%d, TouchHwidKeywords:%s",
                 static_cast<int>(group.size()), keywordsItemsToString(group).c_str());
}

// Only a parse failure fails init. A discovery that finds nothing still returns true with no ids,
// and presses then fail in toggleAll until a later discovery finds a device.
bool Func0019TouchSwitch::init()
{
    gLog.log(L"Func0019TouchSwitch::init enter");
    if (!parseTouchSwitchParameters()) {
        gLog.log(L"Func0019TouchSwitch::init parseTouchSwitchParameters fail");
        return false;
    }
    // The search switches devices with devcon on the way: only for a file
    // users cannot change (the reset below says why not).
    if (m_deviceFile.trusted()) {
        m_touchInterfaceDeviceHwid =
            TouchSwitchUtil::findTouchInterfaceDevice(m_touchHwid, m_touchHwidKeywordsArray);
        gLog.log(L"Func0019TouchSwitch::init findTouchInterfaceDevice m_touchInterfaceDeviceHwid:%s",
                 m_touchInterfaceDeviceHwid.c_str());
    }
    // The base init is not called: here the id list comes from the discovery, not from the
    // parameter's first field, which holds the touch hwid.
    setDevconPath();
    m_hardwareIds.clear();
    if (!m_touchInterfaceDeviceHwid.empty())
        m_hardwareIds.push_back(m_touchInterfaceDeviceHwid);
    resetDisableStatus();
    return true;
}

// Runs at most once per process with a trusted file. It searches again only when init found
// nothing or found the configured hwid itself; a different id found earlier is kept.
void Func0019TouchSwitch::getTouchInterfaceDeviceHwidOnceAfterInit()
{
    // Its callers refuse the untrusted file's ids with their own line.
    if (gDiscoveredAgain || !m_deviceFile.trusted())
        return;
    // Set before the search, so a search that finds nothing is not repeated at later presses.
    gDiscoveredAgain = true;
    gLog.log(L"Func0019TouchSwitch::getTouchInterfaceDeviceHwidOnceAfterInit m_touchInterfaceDeviceHwid:%s "
             L"m_touchHwid:%s",
             m_touchInterfaceDeviceHwid.c_str(), m_touchHwid.c_str());
    if (!m_touchInterfaceDeviceHwid.empty() && !equalsIgnoreCase(m_touchInterfaceDeviceHwid, m_touchHwid))
        return;
    m_touchInterfaceDeviceHwid = TouchSwitchUtil::findTouchInterfaceDevice(m_touchHwid, m_touchHwidKeywordsArray);
    gLog.log(L"Func0019TouchSwitch::getTouchInterfaceDeviceHwidOnceAfterInit m_touchInterfaceDeviceHwid:%s",
             m_touchInterfaceDeviceHwid.c_str());
    // An empty result keeps the earlier list.
    if (!m_touchInterfaceDeviceHwid.empty())
        m_hardwareIds.assign(1, m_touchInterfaceDeviceHwid);
}

void Func0019TouchSwitch::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    if (!isResume(dwControl, dwEventType))
        return;
    // The discovery runs before the reset, so a device found now is reset too.
    getTouchInterfaceDeviceHwidOnceAfterInit();
    gLog.log(L"Func0017TouchScreenSwitch::onServiceContrlEvent PBT_APMRESUMESUSPEND/PBT_APMRESUMEAUTOMATIC");
    resetDisableStatus();
}

bool Func0019TouchSwitch::executeOnNormal()
{
    // The inherited executeOnWinlogon calls this override through executeOnNormal, so the
    // discovery also runs at the logon screen.
    getTouchInterfaceDeviceHwidOnceAfterInit();
    return toggleAll();
}
