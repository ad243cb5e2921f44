/*
 * Settings editor of the scanner function. The panel text comes from scannerDisplayText, and the
 * Scanner Settings dialog edits the parameter through runParameterDialog.
 */
#include "HvnFunctionInfoControl000dScanner.h"

#include "CHVLog.h"
#include "CScannerSettingsDlg.h"
#include "FunctionParameterText.h"

HvnFunctionInfoControl000dScanner::HvnFunctionInfoControl000dScanner(DWORD code)
    : HvnFunctionInfoSettingsControl(code, L"HvnFunctionInfoControl000dScanner")
{
}

std::wstring HvnFunctionInfoControl000dScanner::displayText(const std::wstring& appParameter)
{
    // Logs the raw parameter each time the panel text is built.
    gLog.log(L"HvnFunctionInfoControl000dScanner::show enter, AppParameter:%s", appParameter.c_str());
    return scannerDisplayText(appParameter);
}

bool HvnFunctionInfoControl000dScanner::runDialog(HWND owner, std::wstring& parameter)
{
    return runParameterDialog<CScannerSettingsDlg>(owner, parameter);
}
