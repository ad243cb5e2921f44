/*
 * Settings editor of the hot-key function. The panel shows the key combination from
 * hotKeyDisplayText, and the Set Hot Key dialog edits the parameter through runParameterDialog.
 */
#include "HvnFunctionInfoControl000cHotKey.h"

#include "CSetHotKeyDlg.h"
#include "FunctionParameterText.h"

HvnFunctionInfoControl000cHotKey::HvnFunctionInfoControl000cHotKey(DWORD code)
    : HvnFunctionInfoSettingsControl(code, L"HvnFunctionInfoControl000cHotKey")
{
}

std::wstring HvnFunctionInfoControl000cHotKey::displayText(const std::wstring& appParameter)
{
    return hotKeyDisplayText(appParameter);
}

bool HvnFunctionInfoControl000cHotKey::runDialog(HWND owner, std::wstring& parameter)
{
    return runParameterDialog<CSetHotKeyDlg>(owner, parameter);
}
