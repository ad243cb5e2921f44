#pragma once

#include "ConfigurationUIBase.h"

class ConfigurationUIFactory {
public:
    // The UI object for a model; null only when memory runs out.
    static ConfigurationUIBase* create(const wchar_t* modelName, HWND ownerDlg);
};
