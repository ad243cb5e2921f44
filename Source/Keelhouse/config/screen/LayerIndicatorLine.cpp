/*
 * Keeps raw pointers to the chosen Style's Line entries from loadData, makes 0-degree segments in
 * create, turns them for the orientation in show, and draws them in the owner's paint with a
 * 4-pixel pen. The Style's entries must stay alive while these pointers are held.
 */
#include "LayerIndicatorLine.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIData.h"
#include "LayerGeometry.h"
#include "WlGdi.h"

bool LayerIndicatorLine::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerIndicatorLine::loadData fail, NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    m_descriptions.clear();
    for (const auto& line : style->Lines)
        m_descriptions.push_back(line.get());
    return true;
}

bool LayerIndicatorLine::create()
{
    m_lines.clear();
    for (const Line* d : m_descriptions)
        m_lines.push_back({d->StartPoint0, d->EndPoint0});
    return true;
}

void LayerIndicatorLine::setTheme(int mode)
{
    // Theme 1 draws black lines; any other theme draws white ones.
    m_lineColor = mode == 1 ? 0x000000 : 0xFFFFFF;
}

void LayerIndicatorLine::applyTheme()
{
    setTheme(themeMode);
}

bool LayerIndicatorLine::show(int orientation)
{
    applyTheme();
    // An unknown orientation keeps the segments already built and still reports success.
    if (orientation < 0 || orientation > 3)
        return true;
    SIZE screen = screenSize();
    m_lines.clear();
    for (const Line* d : m_descriptions) {
        POINT a, b;
        turnPoint(d->StartPoint0, orientation, screen.cx, screen.cy, a);
        turnPoint(d->EndPoint0, orientation, screen.cx, screen.cy, b);
        m_lines.push_back({a, b});
    }
    return true;
}

void LayerIndicatorLine::onPaint(HDC dc)
{
    // The colour is read from themeMode on every paint, so a theme change shows without another
    // show call.
    setTheme(themeMode);
    wl::Pen pen(CreatePen(PS_SOLID, 4, m_lineColor));
    wl::Selection selected(dc, pen.get());
    for (const auto& line : m_lines) {
        MoveToEx(dc, line.first.x, line.first.y, nullptr);
        LineTo(dc, line.second.x, line.second.y);
    }
}
