/*
 * Builds the network switch editor on the shared radio control. It has three radios, each with a
 * handler name, ordered as radioChoicesOf lists them for 0x0F and 0x16.
 */
#include "HvnFunctionInfoControl000fNetworkSwitch.h"

HvnFunctionInfoControl000fNetworkSwitch::HvnFunctionInfoControl000fNetworkSwitch(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl000fNetworkSwitch",
                                  {{L"m_radioButtonKeepWiFiOnly", L"onRadioButtonKeepWiFiOnlyClicked"},
                                   {L"m_radioButtonKeep3G4GOnly", L"onRadioButtonKeep3G4GOnlyClicked"},
                                   {L"m_radioButtonTurnOffAllConnections", L"onRadioButtonTurnOffAllConnectionsClicked"}},
                                  3)
{
}
