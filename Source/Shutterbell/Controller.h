#pragma once

#include <string>

class Controller {
public:
    virtual ~Controller() {}
    // Name of the first camera application found running, or "".
    virtual std::wstring getRunningCameraAppProcessName() = 0;
    virtual bool trigger(const std::wstring& cameraAppProcessName) = 0;
};
