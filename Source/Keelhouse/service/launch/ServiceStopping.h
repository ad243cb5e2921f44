// The service-wide "stopping" signal. A stop or shutdown sets it before it
// takes any lock, so that a button function waiting for a program or a
// devcon run under the function manager's mutex gives up its wait and the
// stop can finish.
#pragma once

#include <windows.h>

// Manual-reset event, created on first use and kept for the life of the process.
HANDLE serviceStoppingEvent();
void signalServiceStopping();
// A new start clears the signal of the previous stop.
void clearServiceStopping();
