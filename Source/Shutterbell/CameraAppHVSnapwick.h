#pragma once

#include "CameraApp.h"

#include <windows.h>

// The maker's camera application: waits on a named event.
class CameraAppHVSnapwick : public CameraApp {
public:
    CameraAppHVSnapwick();
    ~CameraAppHVSnapwick() override;
    CameraAppHVSnapwick(const CameraAppHVSnapwick&) = delete;
    CameraAppHVSnapwick& operator=(const CameraAppHVSnapwick&) = delete;

    bool trigger() override;

private:
    HANDLE m_hEventTrigger;
};
