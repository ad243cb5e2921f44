// Editor of the hot-key function: the key combination, edited in the "Set Hot Key" dialog.
#pragma once

#include "HvnFunctionInfoSettingsControl.h"

class HvnFunctionInfoControl000cHotKey : public HvnFunctionInfoSettingsControl {
public:
    explicit HvnFunctionInfoControl000cHotKey(DWORD code = 0x0C);

protected:
    std::wstring displayText(const std::wstring& appParameter) override;
    bool runDialog(HWND owner, std::wstring& parameter) override;
};
