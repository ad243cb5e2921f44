/*
 * Probes the hardware behind certain function codes and records each result as a name with a
 * supported flag through QMReg. detectFunctions first deletes the earlier records. Then, for each
 * code reached by the model's normal, winlogon or Fn id lists, it runs that code's probe and
 * writes the result. A code the model does not list gets no record at all. The probes read a
 * registry flag, NVRAM, an embedded-controller byte or the touch controller.
 */
#include "DetectFunction.h"

#include "CHVLog.h"
#include "EETIPCAPTouchUtil.h"
#include "HvnApi64.h"
#include "NvisSwitchControl.h"
#include "QMReg.h"

void DetectFunction::write(const wchar_t* name, bool support)
{
    DetectFunctionInfo info;
    copyFixedText(info.name, name);
    info.support = support ? TRUE : FALSE;
    QMReg().writeDetectFunctionInfo(info);
}

bool DetectFunction::isFunctionCodeInDeviceFunctionIds(const CQMXml& model, DWORD code)
{
    // Each id is looked up in the model. An id with no record is passed over, and the first record
    // whose FunctionCode matches returns true.
    for (const std::wstring* ids : {&model.m_normalFunctionIds, &model.m_winLogonFunctionIds, &model.m_fnFunctionIds})
        for (DWORD id : parseFunctionIds(*ids)) {
            const FuncData* record = model.findFunction(id);
            if (record != nullptr && record->FunctionCode == code)
                return true;
        }
    return false;
}

bool DetectFunction::isScannerExist()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Dockwatch\\BarcodeScanner", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    DWORD present = 0, type = 0, size = sizeof present;
    LONG rc = RegQueryValueExW(key, L"Present", nullptr, &type, reinterpret_cast<BYTE*>(&present), &size);
    RegCloseKey(key);
    // Only a nonzero REG_DWORD counts. A missing key or value, or a value of another type, means
    // no scanner.
    return rc == ERROR_SUCCESS && type == REG_DWORD && present != 0;
}

bool DetectFunction::isNetworkSwitchHardwareExist()
{
    BYTE nvram[256] = {};
    bool read = HvnApi_Read_NVRAM(nvram) != FALSE;
    if (!read)
        gLog.log(L"DetectFunction::isNetworkSwitchHardwareExist HvnApi_Read_NVRAM fail");
    gLog.log(L"DetectFunction::isNetworkSwitchHardwareExist rfSwitchByte=%x", read ? nvram[0xE1] : 0);
    // Needs both a successful read and bit 6 (0x40) of byte 0xE1. A failed read reports the
    // hardware as absent.
    if (!read || !(nvram[0xE1] & 0x40)) {
        gLog.log(L"DetectFunction::isNetworkSwitchHardwareExist not exist");
        return false;
    }
    gLog.log(L"DetectFunction::isNetworkSwitchHardwareExist exist");
    return true;
}

bool DetectFunction::isNetworkSwitchFunctionExist()
{
    BYTE data = 0;
    // A failed EC read counts as absent, the same as a clear bit 5 (0x20).
    if (!gHvnRwEc.readByte(0x36, &data)) {
        gLog.log(L"DetectFunction::isNetworkSwitchFunctionExist gHvnRwEc.readByte fail");
        return false;
    }
    gLog.log(L"DetectFunction::isNetworkSwitchFunctionExist data=%x", data);
    if (data & 0x20) {
        gLog.log(L"DetectFunction::isNetworkSwitchFunctionExist exist");
        return true;
    }
    gLog.log(L"DetectFunction::isNetworkSwitchFunctionExist not exist");
    return false;
}

bool DetectFunction::detectEETIPCAPTouch()
{
    bool support = EETIPCAPTouchUtil::isReady();
    gLog.log(L"DetectFunction::detectEETIPCAPTouch isSupport:%d", support ? 1 : 0);
    return support;
}

void DetectFunction::detectFunctions(const CQMXml& model)
{
    // Results of an earlier start must not outlive hardware that is gone.
    QMReg().deleteDetectFunctionInfo();
    if (isFunctionCodeInDeviceFunctionIds(model, 0x0D))
        write(L"Scanner", isScannerExist());
    if (isFunctionCodeInDeviceFunctionIds(model, 0x12))
        write(L"NvisSwitch", NvisSwitchControl::isSupport());
    // Both 0x0F and 0x16 write the NetworkSwitch record. When a model lists both, the 0x16 probe
    // result is written second.
    if (isFunctionCodeInDeviceFunctionIds(model, 0x0F))
        write(L"NetworkSwitch", true);
    if (isFunctionCodeInDeviceFunctionIds(model, 0x16))
        write(L"NetworkSwitch", isNetworkSwitchHardwareExist() && isNetworkSwitchFunctionExist());
    if (isFunctionCodeInDeviceFunctionIds(model, 0x1A))
        write(L"EETIPCAPTouch", detectEETIPCAPTouch());
}
