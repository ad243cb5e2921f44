// The "Scanner Settings" dialog: whether a long push acts as the security
// button and for how many seconds; four-value parameter text.
#pragma once

#include "WlDialog.h"

#include <string>

class CScannerSettingsDlg : public wl::Dialog {
public:
    CScannerSettingsDlg();
    ~CScannerSettingsDlg() override;

    // Four comma-separated values; anything else leaves the members.
    bool parseParameter(const std::wstring& text);
    // The four members as "%d,%d,%d,%d".
    std::wstring formatParameter() const;

    int m_mute;
    int m_replacementFunctionId;
    int m_longPressAsSecurity;
    int m_longPressSeconds;

protected:
    bool onInitDialog() override;
    void onOK() override;
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
