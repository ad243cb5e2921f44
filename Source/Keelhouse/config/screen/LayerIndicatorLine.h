// Layer 3: the lines from the hardware buttons to their on-screen pictures,
// drawn in the main dialog's paint.
#pragma once

#include "LayerBase.h"

#include <windows.h>

#include <vector>

struct Line;

class LayerIndicatorLine : public LayerBase {
public:
    LayerIndicatorLine(ConfigurationUIBase* owner, int type) : LayerBase(owner, type), m_lineColor(0xFFFFFF) {}

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override { m_lines.clear(); }
    void onPaint(HDC dc) override;
    virtual void setTheme(int themeMode);

    const std::vector<std::pair<POINT, POINT>>& lines() const { return m_lines; }
    COLORREF lineColor() const { return m_lineColor; }

private:
    std::vector<const Line*> m_descriptions;
    std::vector<std::pair<POINT, POINT>> m_lines;
    COLORREF m_lineColor;
};
