/*
 * Writes which radios the hardware switch keeps on in its off and on positions, first to the EC
 * RAM and then to the registry. execute runs at init, on resume from sleep and on a refresh of the
 * button functions. Each time, it reads the current parameter of function 0x0F from the device.
 * The off position takes its bits from that text; the on position always gets all three radios on.
 */
#include "Func000fNetworkSwitch.h"

#include "CHVLog.h"
#include "CRFECRam.h"
#include "CRFReg.h"
#include "Device.h"

Func000fNetworkSwitch::~Func000fNetworkSwitch() = default;

bool Func000fNetworkSwitch::init()
{
    gLog.log(L"Func000fNetworkSwitch::init");
    // init returns true whatever execute managed to write.
    execute();
    return true;
}

void Func000fNetworkSwitch::unInit()
{
    gLog.log(L"Func000fNetworkSwitch::unInit");
}

void Func000fNetworkSwitch::onBtnEvent(DWORD, DWORD) {}

void Func000fNetworkSwitch::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    // Only a resume after suspend, automatic or user-triggered, rewrites the state.
    if (dwControl != SERVICE_CONTROL_POWEREVENT ||
        (dwEventType != PBT_APMRESUMESUSPEND && dwEventType != PBT_APMRESUMEAUTOMATIC))
        return;
    gLog.log(L"Func000fNetworkSwitch::onServiceContrlEvent");
    execute();
}

void Func000fNetworkSwitch::onFreshBtnFunctionsEvent()
{
    execute();
}

std::wstring Func000fNetworkSwitch::getParameter()
{
    return parameterOf(0x0F);
}

std::wstring Func000fNetworkSwitch::parameterOf(DWORD functionCode)
{
    // Without a device the parameter is empty, which matches neither text in offBits.
    return gDevice != nullptr ? gDevice->currentParameterOf(functionCode) : std::wstring();
}

void Func000fNetworkSwitch::execute()
{
    gLog.log(L"Func000fNetworkSwitch::execute enter");
    // Off is written before on, and each call reads the parameter anew. A failed off write does
    // not stop the on write.
    setSwitchButtonOffStatus(getParameter());
    setSwitchButtonOnStatus(getParameter());
    gLog.log(L"Func000fNetworkSwitch::execute exit");
}

void Func000fNetworkSwitch::offBits(const std::wstring& parameter, DWORD (&bits)[3])
{
    // Only these exact texts set a bit: "Keep WiFi Only" gives {1,0,0}, and any other text gives
    // {0,0,0}.
    bits[0] = parameter == L"Keep WiFi Only" ? 1 : 0;
    bits[1] = parameter == L"Keep 3G/4G Only" ? 1 : 0;
    bits[2] = 0;
}

bool Func000fNetworkSwitch::setSwitchButtonOffStatus(const std::wstring& parameter)
{
    gLog.log(L"Func000fNetworkSwitch::setSwitchButtonOffStatus enter parameter=%s", parameter.c_str());
    DWORD bits[3];
    offBits(parameter, bits);
    CRFECRam ecRam;
    // The registry is written only after the EC write succeeds, and the method returns the
    // registry's result.
    if (!ecRam.setState(RF_OFF_STATE, bits[0], bits[1], bits[2])) {
        gLog.log(L"Func000fNetworkSwitch::setSwitchButtonOffStatus fail");
        return false;
    }
    return CRFReg::SetState(RF_OFF_STATE, bits[0], bits[1], bits[2]);
}

bool Func000fNetworkSwitch::setSwitchButtonOnStatus(const std::wstring& parameter)
{
    gLog.log(L"Func000fNetworkSwitch::setSwitchButtonOnStatus enter parameter=%s", parameter.c_str());
    CRFECRam ecRam;
    if (!ecRam.setState(RF_ON_STATE, 1, 1, 1)) {
        gLog.log(L"Func000fNetworkSwitch::setSwitchButtonOnStatus fail");
        return false;
    }
    return CRFReg::SetState(RF_ON_STATE, 1, 1, 1);
}
