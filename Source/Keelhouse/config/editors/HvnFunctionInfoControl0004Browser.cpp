/*
 * Builds the browser editor on the shared radio control, with its two radios in the order
 * radioChoicesOf(0x04) lists them.
 */
#include "HvnFunctionInfoControl0004Browser.h"

HvnFunctionInfoControl0004Browser::HvnFunctionInfoControl0004Browser(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl0004Browser",
                                  {{L"m_radioButtonEdge", nullptr},
                                   {L"m_radioButtonIE", nullptr}},
                                  3)
{
}
