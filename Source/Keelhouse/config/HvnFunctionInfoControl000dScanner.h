// Editor of the scanner function: the long push, edited in the "Scanner Settings" dialog.
#pragma once

#include "HvnButton.h"
#include "HvnFunctionInfoControlBase.h"

class HvnFunctionInfoControl000dScanner : public HvnFunctionInfoControlBase {
public:
    explicit HvnFunctionInfoControl000dScanner(DWORD code = 0x0D);
    ~HvnFunctionInfoControl000dScanner() override;

    bool create(HWND parent, UINT* nextId) override;
    void destroy() override;
    void layout(const RECT& panelRect) override;
    void show(const FuncData& record) override;
    void hide() override;
    bool setTheme(int mode) override;

    void onSettingsClicked();

    HvnButton m_appParameterSetButton;
};
