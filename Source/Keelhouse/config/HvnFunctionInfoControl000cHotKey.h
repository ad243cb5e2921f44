// Editor of the hot-key function: the key combination, edited in the "Set Hot Key" dialog.
#pragma once

#include "HvnButton.h"
#include "HvnFunctionInfoControlBase.h"

class HvnFunctionInfoControl000cHotKey : public HvnFunctionInfoControlBase {
public:
    explicit HvnFunctionInfoControl000cHotKey(DWORD code = 0x0C);
    ~HvnFunctionInfoControl000cHotKey() override;

    bool create(HWND parent, UINT* nextId) override;
    void destroy() override;
    void layout(const RECT& panelRect) override;
    void show(const FuncData& record) override;
    void hide() override;
    bool setTheme(int mode) override;

    void onSettingsClicked();

    HvnButton m_appParameterSetButton;
};
