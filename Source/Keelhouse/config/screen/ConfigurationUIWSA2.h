// The model family whose night-vision switch makes some buttons fixed.
#pragma once

#include "ConfigurationUIBase.h"

class ConfigurationUIWSA2 : public ConfigurationUIBase {
public:
    using ConfigurationUIBase::ConfigurationUIBase;
    ~ConfigurationUIWSA2() override = default;
    bool loadData(const std::wstring& screenResolution) override;
};
