/*
 * Reads the device tree through SetupAPI registry properties into DeviceProperties records,
 * keeping each property's error instead of stopping on it. readProperty fills a fixed buffer and
 * readText turns that buffer into a string. When the enumerator property is not answered, it falls
 * back to the first part of the instance id. deviceTree returns the test tree when one is set and
 * the SetupAPI tree otherwise.
 */
#include "DeviceTree.h"

#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

namespace {

const DWORD PROPERTY_BUFFER_BYTES = 4096;

// Reads one registry property into BUFFER; the error, or 0.
DWORD readProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, std::vector<BYTE>& buffer)
{
    // The API is given 4096 bytes, so the two extra wide characters past that always stay zero. A
    // string, or a string list, is therefore terminated even when the property fills the whole
    // 4096 bytes.
    buffer.assign(PROPERTY_BUFFER_BYTES + sizeof(wchar_t) * 2, 0);
    DWORD type = 0, needed = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, buffer.data(), PROPERTY_BUFFER_BYTES,
                                           &needed)) {
        // Some failures leave no error code behind; a failure stays one.
        DWORD error = GetLastError();
        return error != 0 ? error : ERROR_NOT_FOUND;
    }
    return 0;
}

DWORD readText(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, std::wstring& text)
{
    std::vector<BYTE> buffer;
    DWORD error = readProperty(set, info, property, buffer);
    if (error == 0)
        text = reinterpret_cast<const wchar_t*>(buffer.data());
    return error;
}

// The enumerator is the first component of the device instance id: where the
// property is not answered, the id gives the same name.
void enumeratorFromInstanceId(HDEVINFO set, SP_DEVINFO_DATA& info, DeviceProperties& d)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    // On failure the enumerator property's own error stays recorded. Passing MAX_DEVICE_ID_LEN
    // keeps the last character zero.
    if (!SetupDiGetDeviceInstanceIdW(set, &info, id, MAX_DEVICE_ID_LEN, nullptr)) {
        return;
    }
    std::wstring text(id);
    // For example, ROOT\X\0000 gives ROOT. An id with no backslash is kept whole, since find
    // returns npos.
    d.enumerator = text.substr(0, text.find(L'\\'));
    d.enumeratorError = 0;
}

class SetupApiTree : public DeviceTreePort {
public:
    bool listDevices(bool presentOnly, std::vector<DeviceProperties>& devices, DWORD& error) override
    {
        DWORD flags = DIGCF_ALLCLASSES | (presentOnly ? DIGCF_PRESENT : 0);
        HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, flags);
        if (set == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        SP_DEVINFO_DATA info = {};
        info.cbSize = sizeof info;
        // SetupDiEnumDeviceInfo fails past the last device, which ends the loop. The devices read
        // so far are then returned with true.
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
            DeviceProperties d;
            d.deviceDescError = readText(set, info, SPDRP_DEVICEDESC, d.deviceDesc);
            d.deviceClassError = readText(set, info, SPDRP_CLASS, d.deviceClass);
            std::wstring guidText;
            d.classGuidError = readText(set, info, SPDRP_CLASSGUID, guidText);
            // A GUID string that does not parse is reported as ERROR_INVALID_DATA, so the error
            // must be tested before classGuid is used.
            if (d.classGuidError == 0 &&
                FAILED(CLSIDFromString(const_cast<LPOLESTR>(guidText.c_str()), &d.classGuid)))
                d.classGuidError = ERROR_INVALID_DATA;
            d.enumeratorError = readText(set, info, SPDRP_ENUMERATOR_NAME, d.enumerator);
            if (d.enumeratorError != 0 || d.enumerator.empty())
                enumeratorFromInstanceId(set, info, d);
            std::vector<BYTE> buffer;
            d.hardwareIdsError = readProperty(set, info, SPDRP_HARDWAREID, buffer);
            if (d.hardwareIdsError == 0) {
                const wchar_t* ids = reinterpret_cast<const wchar_t*>(buffer.data());
                // Copies the whole buffer, 2050 wide characters for 4100 bytes, so the terminating
                // zeros of the id list are always included.
                d.hardwareIds.assign(ids, ids + buffer.size() / sizeof(wchar_t));
            }
            devices.push_back(d);
        }
        SetupDiDestroyDeviceInfoList(set);
        return true;
    }
};

SetupApiTree gSetupApiTree;
DeviceTreePort* gTree = nullptr;

} // namespace

DeviceTreePort& deviceTree()
{
    return gTree != nullptr ? *gTree : gSetupApiTree;
}

void setDeviceTreeForTest(DeviceTreePort* tree)
{
    gTree = tree;
}
