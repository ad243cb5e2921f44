/*
 * Builds the screen rotation editor on the shared radio control. Each of its three radios is
 * paired with a handler name, in the order radioChoicesOf(0x07) lists the angles.
 */
#include "HvnFunctionInfoControl0007ScreenRotation.h"

HvnFunctionInfoControl0007ScreenRotation::HvnFunctionInfoControl0007ScreenRotation(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl0007ScreenRotation",
                                  {{L"m_radioButton90Degree", L"onRadioButton90DegreeClicked"},
                                   {L"m_radioButton180Degree", L"onRadioButton180DegreeClicked"},
                                   {L"m_radioButton270Degree", L"onRadioButton270DegreeClicked"}},
                                  3)
{
}
