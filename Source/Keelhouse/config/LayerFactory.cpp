#include "LayerFactory.h"

#include "ControllerPorts.h"
#include "LayerBackground.h"

#include <new>

namespace {

// Stands for the layers 1 to 7 until their classes exist: holds its place in
// the order, draws nothing and offers the controller no buttons, tiles or
// panels, so the screen shows its background.
class LayerEmpty : public LayerBase,
                   public DeviceButtonsPort,
                   public WorkEnvironmentPort,
                   public FunctionTilesPort,
                   public FunctionInfoPort {
public:
    using LayerBase::LayerBase;
    // Each lifecycle step succeeds without doing anything, so loading, creating and showing the
    // layers in order never stops here.
    bool loadData(ConfigurationUIData&) override { return true; }
    bool create() override { return true; }
    bool show(int) override { return true; }
    void destory() override {}

    // No buttons means callers that loop up to buttonCount never use the indexes passed to the
    // other button methods.
    size_t buttonCount() const override { return 0; }
    DWORD buttonId(size_t) const override { return 0; }
    FuncData defaultFunction(size_t, DWORD) const override { return FuncData(); }
    void setDefaultFunction(size_t, DWORD, const FuncData&) override {}
    FuncData currentFunction(size_t, DWORD) const override { return FuncData(); }
    void setCurrentFunction(size_t, DWORD, const FuncData&) override {}
    bool isProgramable(size_t) const override { return false; }
    void setProgramable(size_t, bool) override {}
    void enableButton(size_t, bool) override {}
    std::wstring excludeFunctionIds(size_t) const override { return std::wstring(); }
    void selectButton(DWORD) override {}
    // -1 means nothing is selected, here and in selectedWorkEnvironment.
    int selectedButton() const override { return -1; }
    void showFunction(size_t, const FuncData&) override {}
    int selectedWorkEnvironment() const override { return -1; }
    void selectWorkEnvironment(int) override {}
    void showFnButton(bool) override {}
    void showWorkEnvironmentTiles(int) override {}
    void layoutTiles(int) override {}
    void selectTilesByFunctionCode(DWORD) override {}
    void enableTilesByFunctionIds(bool, const std::wstring&) override {}
    void enableTileWindow(bool) override {}
    bool isTileWindowEnabled() const override { return false; }
    void showFunction(const FuncData&) override {}
};

} // namespace

LayerBase* LayerFactory::create(ConfigurationUIBase* owner, int type)
{
    if (type == 0)
        return new (std::nothrow) LayerBackground(owner, type);
    if (type >= 1 && type <= 7)
        return new (std::nothrow) LayerEmpty(owner, type);
    return nullptr;
}
