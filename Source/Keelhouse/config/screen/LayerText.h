// Layer 7: the fixed texts of the Style, drawn in the main dialog's paint
// in the theme's text colour.
#pragma once

#include "LayerBase.h"

#include <windows.h>

#include <vector>

struct TextDescription;

class LayerText : public LayerBase {
public:
    LayerText(ConfigurationUIBase* owner, int type) : LayerBase(owner, type), m_textHeight(0), m_orientation(0) {}

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void destory() override;
    void onPaint(HDC dc) override;

    // Dark text on the light background, white on the dark one.
    COLORREF textColor() const { return themeMode == 1 ? 0x000000 : 0xFFFFFF; }

private:
    std::vector<const TextDescription*> m_descriptions;
    int m_textHeight;
    int m_orientation;
};
