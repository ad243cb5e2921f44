// Editor of the scanner function: the long push, edited in the "Scanner Settings" dialog.
#pragma once

#include "HvnFunctionInfoSettingsControl.h"

class HvnFunctionInfoControl000dScanner : public HvnFunctionInfoSettingsControl {
public:
    explicit HvnFunctionInfoControl000dScanner(DWORD code = 0x0D);

protected:
    std::wstring displayText(const std::wstring& appParameter) override;
    bool runDialog(HWND owner, std::wstring& parameter) override;
};
