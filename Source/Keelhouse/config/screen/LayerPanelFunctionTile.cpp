/*
 * Wraps the function-tile dialog as a layer. loadData takes the Style's FunctionTile layout and
 * feeds the data to the dialog; create makes the dialog at the 0-degree rectangle; show moves it
 * to the rectangle for the orientation with the current theme. create needs loadData first, and
 * show needs create. The selection and enable calls pass straight through to the dialog or its
 * panel.
 */
#include "LayerPanelFunctionTile.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIBase.h"
#include "ConfigurationUIData.h"

LayerPanelFunctionTile::LayerPanelFunctionTile(ConfigurationUIBase* owner, int type)
    : LayerBase(owner, type), m_layout(nullptr)
{
}

bool LayerPanelFunctionTile::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerPanelFunctionTile::loadData fail, NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    m_layout = &style->FunctionTile;
    // A dialog that fails to load is only logged; the layer still counts as loaded.
    if (!m_hvnFunctionTileDlg.loadData(&data))
        gLog.log(L"HvnFunctionTileDlg::loadData m_hvnFunctionTilePanel.loadData fail");
    return true;
}

bool LayerPanelFunctionTile::create()
{
    if (!m_owner || !m_layout)
        return false;
    if (!m_hvnFunctionTileDlg.create(m_owner->getOwnerDlg(), m_layout->Rect0)) {
        gLog.log(L"LayerPanelFunctionTile::create m_hvnFunctionTileDlg.create fail GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

bool LayerPanelFunctionTile::show(int orientation)
{
    if (!m_layout || !m_hvnFunctionTileDlg.hwnd())
        return false;
    const RECT* rects[] = {&m_layout->Rect0, &m_layout->Rect90, &m_layout->Rect180, &m_layout->Rect270};
    // An unknown orientation still applies the theme, but reports failure without moving the
    // dialog.
    if (orientation < 0 || orientation > 3) {
        applyTheme();
        return false;
    }
    return m_hvnFunctionTileDlg.showAt(*rects[orientation], themeMode);
}

void LayerPanelFunctionTile::applyTheme()
{
    m_hvnFunctionTileDlg.setTheme(themeMode);
}

void LayerPanelFunctionTile::destory()
{
    m_hvnFunctionTileDlg.destroyAll();
}

void LayerPanelFunctionTile::selectTileByFunctionCode(DWORD code)
{
    m_hvnFunctionTileDlg.panel().selectTileByFunctionCode(code);
    if (m_hvnFunctionTileDlg.hwnd())
        InvalidateRect(m_hvnFunctionTileDlg.hwnd(), nullptr, TRUE);
}

void LayerPanelFunctionTile::enableTilesByFunctionIds(bool enable, const std::wstring& ids)
{
    m_hvnFunctionTileDlg.panel().enableTitlesByFunctionIdsOnAllWorkEnvironment(enable, ids);
}

void LayerPanelFunctionTile::enable(bool enabled)
{
    // Without a dialog window this does nothing, and isEnabled then reports false.
    if (m_hvnFunctionTileDlg.hwnd())
        EnableWindow(m_hvnFunctionTileDlg.hwnd(), enabled ? TRUE : FALSE);
}

bool LayerPanelFunctionTile::isEnabled() const
{
    HWND h = m_hvnFunctionTileDlg.hwnd();
    return h && IsWindowEnabled(h);
}
