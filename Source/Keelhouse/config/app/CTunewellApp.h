// The configuration program's application object: single instance, waits
// for the service, then runs the hidden main dialog until it ends.
#pragma once

#include "WlApp.h"

#include <windows.h>

class CTunewellApp : public wl::App {
public:
    CTunewellApp();
    ~CTunewellApp() override;

    // Attempts and pause of the wait for the service's ready event.
    static const int SERVICE_WAIT_ATTEMPTS = 121;
    static const DWORD SERVICE_WAIT_PAUSE_MS = 1000;

protected:
    // Always false: the program ends when the main dialog has closed.
    bool initInstance() override;
    int exitInstance() override;

private:
    bool waitForService();

    HANDLE m_runOnceMutex;
};

// Registers the program with the restart manager (restart support).
bool registerForRestart();
