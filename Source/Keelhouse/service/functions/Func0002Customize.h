// 0x02: hands the button's program and parameter to the customization tool
// beside the service, which runs as the console user.
#pragma once

#include "FuncBase.h"

#include <string>

class Func0002Customize : public FuncBase {
public:
    ~Func0002Customize() override;
    bool executeOnNormal() override;

    // "apppath":"<path>","appparameter":"<parameter>" with \ and " escaped;
    // false when it does not fit the tool's line (CustomizeCommand).
    static bool buildTailorboxCommand(const std::wstring& appPath, const std::wstring& appParameter,
                                      std::wstring& command);

private:
    bool runTailorboxTool();

    std::wstring m_tailorboxToolPath;
};
