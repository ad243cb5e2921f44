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

    // The box's text when APP_PATH and APP_PARAMETER do not fit the
    // customization tool's command, which the service builds from them;
    // empty when they fit.
    static std::wstring tooLongText(const std::wstring& appPath, const std::wstring& appParameter);

    // The button's program, set by the editor: OK refuses a parameter that
    // does not fit beside it.
    std::wstring m_appPath;
    std::wstring m_parameter;

protected:
    bool onInitDialog() override;
    void onOK() override;
};
