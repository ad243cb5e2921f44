/*
 * Builds the volume editor on the shared radio control. Its three radios follow the order
 * radioChoicesOf(0x05) gives: Up, Down, Mute.
 */
#include "HvnFunctionInfoControl0005Volume.h"

HvnFunctionInfoControl0005Volume::HvnFunctionInfoControl0005Volume(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl0005Volume",
                                  {{L"m_radioButtonUp", nullptr},
                                   {L"m_radioButtonDown", nullptr},
                                   {L"m_radioButtonMute", nullptr}},
                                  3)
{
}
