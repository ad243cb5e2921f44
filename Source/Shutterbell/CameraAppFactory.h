#pragma once

#include <string>

class CameraApp;

class CameraAppFactory {
public:
    // A new camera application object for a process name, or null.
    static CameraApp* create(const std::wstring& name);
};
