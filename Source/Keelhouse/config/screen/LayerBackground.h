// Layer 0: the background of the configuration screen, as the brush the
// main dialog erases with.
#pragma once

#include "LayerBase.h"
#include "WlGdi.h"

const COLORREF QM_LIGHT_BACKGROUND = 0xE3E3E3;
const COLORREF QM_DARK_BACKGROUND = 0x1D1814;

class LayerBackground : public LayerBase {
public:
    LayerBackground(ConfigurationUIBase* owner, int type);

    bool loadData(ConfigurationUIData&) override { return true; }
    bool create() override;
    bool show(int) override { return true; }
    void destory() override;

    // The brush of the current theme (1 light, anything else dark).
    HBRUSH getBackgroundBrush() const;

private:
    wl::Brush m_brushLightBk;
    wl::Brush m_brushDarkBk;
};
