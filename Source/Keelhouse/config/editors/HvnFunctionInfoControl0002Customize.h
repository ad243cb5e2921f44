// Editor of the customization-tool function: "Browse" chooses the program
// (an ".exe" only), "Settings" edits its parameter text.
#pragma once

#include "HvnButton.h"
#include "HvnFunctionInfoControlBase.h"

class HvnFunctionInfoControl0002Customize : public HvnFunctionInfoControlBase {
public:
    explicit HvnFunctionInfoControl0002Customize(DWORD code = 0x02);
    ~HvnFunctionInfoControl0002Customize() override;

    bool create(HWND parent, UINT* nextId) override;
    void destroy() override;
    void layout(const RECT& panelRect) override;
    void show(const FuncData& record) override;
    void hide() override;
    bool setTheme(int mode) override;
    int sideWidth(int rowHeight, int textHeight) const override;

    void onBrowseClicked();
    void onSettingsClicked();

    HvnButton m_appPathSetButton;
    HvnButton m_appParameterSetButton;
};
