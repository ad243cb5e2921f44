/*
 * Builds the smart arrow editor on the shared radio control. It has four radios for Left, Right,
 * Up and Down, each paired with a handler name, in radioChoicesOf(0x11) order.
 */
#include "HvnFunctionInfoControl0011SmartArrow.h"

HvnFunctionInfoControl0011SmartArrow::HvnFunctionInfoControl0011SmartArrow(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl0011SmartArrow",
                                  {{L"m_radioButtonLeft", L"onRadioButtonLeftClicked"},
                                   {L"m_radioButtonRight", L"onRadioButtonRightClicked"},
                                   {L"m_radioButtonUp", L"onRadioButtonUpClicked"},
                                   {L"m_radioButtonDown", L"onRadioButtonDownClicked"}},
                                  4)
{
}
