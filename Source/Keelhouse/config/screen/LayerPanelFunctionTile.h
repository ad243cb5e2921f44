// Layer 5: the function tiles in the rectangle the Style's "FunctionTile"
// layout gives for the orientation.
#pragma once

#include "HvnFunctionTileDlg.h"
#include "LayerBase.h"

struct UiElementLayout;

class LayerPanelFunctionTile : public LayerBase {
public:
    LayerPanelFunctionTile(ConfigurationUIBase* owner, int type);
    ~LayerPanelFunctionTile() override { destory(); }

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override;

    void selectTileByFunctionCode(DWORD code);
    void enableTilesByFunctionIds(bool enable, const std::wstring& ids);
    // Whether the user may choose tiles now (the controller switches it).
    void enable(bool enabled);
    bool isEnabled() const;
    HvnFunctionTileDlg& getTileDlg() { return m_hvnFunctionTileDlg; }

private:
    HvnFunctionTileDlg m_hvnFunctionTileDlg;
    const UiElementLayout* m_layout;
};
