#pragma once

#include "ControllerBase.h"

class ControllerFactory {
public:
    // The same controller serves every model.
    static ControllerBase* create(const wchar_t* modelName);
};
