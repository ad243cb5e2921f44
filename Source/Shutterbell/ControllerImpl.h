/*
 * A stateless Controller that shutterbellMain creates to find and trigger the camera application.
 */
#pragma once

#include "Controller.h"

class ControllerImpl : public Controller {
public:
    std::wstring getRunningCameraAppProcessName() override;
    bool trigger(const std::wstring& cameraAppProcessName) override;
};
