#pragma once

#include "CameraApp.h"

#include <windows.h>

#include <string>

// The Windows Camera application: brought to the front through its URI,
// then a Space key press takes the picture.
class CameraAppMSCamera : public CameraApp {
public:
    CameraAppMSCamera();
    // Tests start another interpreter in place of the system's cmd.exe.
    explicit CameraAppMSCamera(const std::wstring& interpreterPath);

    bool trigger() override;

private:
    bool makeAppFront();
    bool waitForAppInFront();

    std::wstring m_interpreter;
};
