#include "LayerFactory.h"

#include "LayerBackground.h"

#include <new>

namespace {

// Stands for the layers 1 to 7 until their classes exist: holds its place in
// the order and draws nothing, so the screen shows its background.
class LayerEmpty : public LayerBase {
public:
    using LayerBase::LayerBase;
    bool loadData(ConfigurationUIData&) override { return true; }
    bool create() override { return true; }
    bool show(int) override { return true; }
    void destory() override {}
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
