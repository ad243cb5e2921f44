// Layer 6: the Function, AppPath and Parameter items and one parameter
// editor per function code of the three tile sets.
#pragma once

#include "ControllerPorts.h"
#include "HvnFunctionInfoControlBase.h"
#include "HvnFunctionInfoItem.h"
#include "LayerBase.h"

#include <vector>

struct UiElementLayout;

class LayerPanelFunctionInfo : public LayerBase, public FunctionInfoPort {
public:
    LayerPanelFunctionInfo(ConfigurationUIBase* owner, int type);
    ~LayerPanelFunctionInfo() override { destory(); }

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override;

    void addFunctionInfoControl(DWORD functionCode);
    // FunctionInfoPort: the items show the record, its editor takes over.
    void showFunction(const FuncData& function) override;
    const std::vector<HvnFunctionInfoControlBase*>& editors() const { return m_controls; }
    HvnFunctionInfoItem& item(int k) { return k == 0 ? m_itemFunction : k == 1 ? m_itemAppPath : m_itemParameter; }

    // The three rows of a panel rectangle, 5 pixels apart; their text height.
    static int rows(const RECT& panel, RECT out[3]);

private:
    HvnFunctionInfoItem m_itemFunction;
    HvnFunctionInfoItem m_itemAppPath;
    HvnFunctionInfoItem m_itemParameter;
    std::vector<HvnFunctionInfoControlBase*> m_controls;
    const UiElementLayout* m_layout;
};
