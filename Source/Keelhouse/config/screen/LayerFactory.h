#pragma once

#include "LayerBase.h"

class LayerFactory {
public:
    // The layer of TYPE (0 to 7); null for any other type.
    static LayerBase* create(ConfigurationUIBase* owner, int type);
};
