// The device console stand-in's table read as the device tree, so that what
// the discovery sees and what devcon switches are one simulated tree.
#pragma once

#include "DevconTable.h"
#include "DeviceTree.h"
#include "ToolRecord.h"

#include <objbase.h>

namespace touch_test {

const char kHidClassGuid[] = "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

class TableDeviceTree : public DeviceTreePort {
public:
    // The constructor installs this object as the device tree for the test and the destructor
    // removes it again, so the table stands in for the real tree exactly while the object lives.
    // Copying is deleted because the registered pointer is this object's address, and a copy's
    // destructor would clear it too.
    explicit TableDeviceTree(const std::wstring& tablePath) : m_path(tablePath) { setDeviceTreeForTest(this); }
    ~TableDeviceTree() override { setDeviceTreeForTest(nullptr); }
    TableDeviceTree(const TableDeviceTree&) = delete;
    TableDeviceTree& operator=(const TableDeviceTree&) = delete;

    // Every listing fails with ERROR (0: works again).
    void failWith(DWORD error) { m_fail = error; }
    // Counts every call to listDevices, failed ones included, because the count is raised before
    // the failure check.
    int listings() const { return m_listings; }

    bool listDevices(bool presentOnly, std::vector<DeviceProperties>& out, DWORD& error) override
    {
        ++m_listings;
        if (m_fail != 0) {
            error = m_fail;
            return false;
        }
        // The file is read again on each listing, so a table rewritten between two calls is seen
        // by the next one.
        std::vector<devcontable::Device> devices = devcontable::parse(devcontable::readFile(m_path));
        for (const devcontable::Device& d : devices) {
            // Presence is judged against the whole parsed table, not the row alone, so the table's
            // other rows can decide it.
            if (presentOnly && !devcontable::isPresent(devices, d))
                continue;
            DeviceProperties p;
            // Rows without these attributes read as a present HID-class device named "Simulated
            // device", with kHidClassGuid as its class.
            p.deviceDesc = toolrecord::fromUtf8(d.attribute("desc", "Simulated device"));
            p.deviceClass = toolrecord::fromUtf8(d.attribute("class", "HIDClass"));
            p.enumerator = toolrecord::fromUtf8(devcontable::enumerator(d));
            std::wstring guid = toolrecord::fromUtf8(d.attribute("guid", kHidClassGuid));
            // A guid of "none", or one that CLSIDFromString rejects, is reported through
            // classGuidError rather than failing the listing.
            if (guid == L"none" || FAILED(CLSIDFromString(const_cast<LPOLESTR>(guid.c_str()), &p.classGuid)))
                p.classGuidError = ERROR_NOT_FOUND;
            // Builds a double-NUL-terminated multi-string: ids {"A","B"} give A\0B\0\0. A row with
            // no ids gives the single "\0" and is flagged ERROR_INVALID_DATA.
            for (const std::string& id : d.ids) {
                std::wstring w = toolrecord::fromUtf8(id);
                p.hardwareIds.insert(p.hardwareIds.end(), w.begin(), w.end());
                p.hardwareIds.push_back(L'\0');
            }
            p.hardwareIds.push_back(L'\0');
            if (d.ids.empty())
                p.hardwareIdsError = ERROR_INVALID_DATA;
            out.push_back(p);
        }
        return true;
    }

private:
    std::wstring m_path;
    // Zero lets listings succeed; any other value makes each listing fail with that code.
    DWORD m_fail = 0;
    int m_listings = 0;
};

} // namespace touch_test
