/*
 * Builds the screen's layers from a numeric type: create maps types 0 to 7 to one layer class each
 * and returns null for any other. The tile layer is made as a private subclass that also
 * implements FunctionTilesPort, so the controller can drive the tiles through that port while the
 * layer keeps its own LayerBase behaviour. The owner and type go unchanged to every layer's
 * constructor.
 */
#include "LayerFactory.h"

#include "ControllerPorts.h"
#include "LayerActionButton.h"
#include "LayerBackground.h"
#include "LayerDeviceButton.h"
#include "LayerIndicatorLine.h"
#include "LayerPanelFunctionInfo.h"
#include "LayerPanelFunctionTile.h"
#include "LayerPanelWorkEnvironment.h"
#include "LayerText.h"

#include <new>

namespace {

// The tile layer as the controller drives it.
class LayerPanelFunctionTileControlled : public LayerPanelFunctionTile, public FunctionTilesPort {
public:
    using LayerPanelFunctionTile::LayerPanelFunctionTile;

    // Passes wt on to the tile panel, then repaints both the panel and the tile dialog so the
    // switched tiles show at once.
    void showWorkEnvironmentTiles(int wt) override
    {
        getTileDlg().panel().selectWorkEnvironment(wt);
        wl::repaint(getTileDlg().panel().hwnd());
        wl::repaint(getTileDlg().hwnd());
    }
    void layoutTiles(int orientation) override { show(orientation); }
    void selectTilesByFunctionCode(DWORD code) override { selectTileByFunctionCode(code); }
    void enableTilesByFunctionIds(bool enable, const std::wstring& ids) override
    {
        LayerPanelFunctionTile::enableTilesByFunctionIds(enable, ids);
    }
    void enableTileWindow(bool enable) override { LayerPanelFunctionTile::enable(enable); }
    bool isTileWindowEnabled() const override { return isEnabled(); }
};

} // namespace

LayerBase* LayerFactory::create(ConfigurationUIBase* owner, int type)
{
    switch (type) {
    case 0:
        // With nothrow, a failed allocation also yields null, so callers see it the same way as an
        // unknown type.
        return new (std::nothrow) LayerBackground(owner, type);
    case 1:
        return new (std::nothrow) LayerActionButton(owner, type);
    case 2:
        return new (std::nothrow) LayerDeviceButton(owner, type);
    case 3:
        return new (std::nothrow) LayerIndicatorLine(owner, type);
    case 4:
        return new (std::nothrow) LayerPanelWorkEnvironment(owner, type);
    case 5:
        return new (std::nothrow) LayerPanelFunctionTileControlled(owner, type);
    case 6:
        return new (std::nothrow) LayerPanelFunctionInfo(owner, type);
    case 7:
        return new (std::nothrow) LayerText(owner, type);
    default:
        return nullptr;
    }
}
