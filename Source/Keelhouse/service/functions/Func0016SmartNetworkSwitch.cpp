/*
 * Reuses the network switch of Func000fNetworkSwitch, with the parameter stored under code 0x16.
 */
#include "Func0016SmartNetworkSwitch.h"

Func0016SmartNetworkSwitch::~Func0016SmartNetworkSwitch() = default;

std::wstring Func0016SmartNetworkSwitch::getParameter()
{
    return parameterOf(0x16);
}
