// The "Customize Parameter Settings" dialog: the free parameter text of the
// customization-tool function.
#pragma once

#include "WlDialog.h"

#include <string>

class CustomizeSettingsDlg : public wl::Dialog {
public:
    // Longest parameter text the program stores.
    static const size_t MAX_PARAMETER = 1023;

    CustomizeSettingsDlg();
    ~CustomizeSettingsDlg() override;

    std::wstring m_parameter;

protected:
    bool onInitDialog() override;
    void onOK() override;
};
