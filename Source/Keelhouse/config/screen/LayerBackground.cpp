/*
 * Makes the light and dark background brushes once in create, so getBackgroundBrush switches theme
 * by picking one; create fails if either brush cannot be made, and destory drops both.
 */
#include "LayerBackground.h"

#include "CHVLog.h"

LayerBackground::LayerBackground(ConfigurationUIBase* owner, int type) : LayerBase(owner, type) {}

bool LayerBackground::create()
{
    m_brushLightBk.reset(CreateSolidBrush(QM_LIGHT_BACKGROUND));
    m_brushDarkBk.reset(CreateSolidBrush(QM_DARK_BACKGROUND));
    if (!m_brushLightBk || !m_brushDarkBk) {
        gLog.log(L"LayerBackground::create CreateSolidBrush fail, GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

void LayerBackground::destory()
{
    m_brushLightBk.reset();
    m_brushDarkBk.reset();
}

HBRUSH LayerBackground::getBackgroundBrush() const
{
    return themeMode == 1 ? m_brushLightBk.get() : m_brushDarkBk.get();
}
