// Probes the optional hardware that the device configuration lists and
// records what is there under "DetectFunction", where the adjustments of the
// service and of the configuration program read it.
#pragma once

#include "CQMXml.h"

#include <windows.h>

class DetectFunction {
public:
    static void detectFunctions(const CQMXml& model);
    // True when one of the model's three id lists names a function of CODE.
    static bool isFunctionCodeInDeviceFunctionIds(const CQMXml& model, DWORD code);

    static bool isScannerExist();
    static bool isNetworkSwitchHardwareExist();
    static bool isNetworkSwitchFunctionExist();
    static bool detectEETIPCAPTouch();

private:
    static void write(const wchar_t* name, bool support);
};
