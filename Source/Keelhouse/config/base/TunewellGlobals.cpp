/*
 * Defines the process-wide values and fills two of them: the program folder from the module path,
 * and the device identity from the product's DeviceInfo registry key.
 */
#include "TunewellGlobals.h"

#include "CHVLog.h"
#include "QMReg.h"

std::wstring gExeFolderPath;
HANDLE gServiceReadyEvent = nullptr;
int gNcPaintHideCount = 2;
std::wstring gMissingSkinFile;
// Both numeric settings start as QM_UNSET, and themeMode stays unset until the controller writes
// it.
QMSettings gQMSettings = {{}, QM_UNSET, QM_UNSET};

const wchar_t* const KEELHOUSE_READY_EVENT_NAME = L"Global\\Keelhouse_Ready_Event___";
const wchar_t* const TUNEWELL_RUN_ONCE_MUTEX_NAME = L"__Tunewell_Only_Run_Once___";

void setExeFolderPath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut, so it counts as a failure and gExeFolderPath is
    // left as it was.
    if (n == 0 || n >= MAX_PATH)
        return;
    std::wstring p(path, n);
    size_t cut = p.find_last_of(L'\\');
    gExeFolderPath = cut == std::wstring::npos ? std::wstring() : p.substr(0, cut);
}

bool readDeviceInfoFromReg(DeviceInfo& info)
{
    info = DeviceInfo();
    std::wstring keyName = std::wstring(QMReg::productKey()) + L"\\DeviceInfo";
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        // RegOpenKeyExW returns its error code instead of setting the last error, so rc is what
        // gets logged here.
        gLog.log(L"DeviceInfo::readFromReg RegOpenKeyEx fail, GetLastError:%d", rc);
        return false;
    }
    // Pairs each registry value name with the record field it fills, in the order in which they
    // are read.
    struct {
        const wchar_t* name;
        wchar_t* field;
    } values[] = {{L"ModelName", info.modelName},
                  {L"BoardVersion", info.boardVersion},
                  {L"BiosVersion", info.biosVersion},
                  {L"EcVersion", info.ecVersion}};
    bool ok = true;
    for (const auto& v : values) {
        wchar_t buf[1024] = {};
        // One wide character is held back in the zeroed buffer so the text stays terminated. The
        // wcsnlen below limits the copy to the returned size.
        DWORD size = sizeof buf - sizeof(wchar_t);
        if (RegQueryValueExW(key, v.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        // A longer value than the field holds is cut; the service never writes one.
        copyFixedText(v.field, DEVICE_INFO_TEXT, std::wstring(buf, wcsnlen(buf, size / sizeof(wchar_t))));
    }
    RegCloseKey(key);
    return ok;
}
