#pragma once

class CameraApp {
public:
    virtual ~CameraApp() {}
    // True when the application was triggered.
    virtual bool trigger() = 0;
};
