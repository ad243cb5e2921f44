// The service-wide "stopping" signal. A stop or shutdown sets it before it
// takes any lock, so that a button function waiting for a program or a
// devcon run under the function manager's mutex gives up its wait and the
// stop can finish; and from then on no program starts.
#pragma once

#include <windows.h>

// Manual-reset event, created on first use and kept for the life of the process.
HANDLE serviceStoppingEvent();
// Sets the signal and returns once every program start already under way has
// finished: after it, nothing new starts.
void signalServiceStopping();
// A new start clears the signal of the previous stop.
void clearServiceStopping();

// Held around one program start: granted() is false once the service is
// stopping, and the start must then not happen.
class ProgramStartPermit {
public:
    ProgramStartPermit();
    ~ProgramStartPermit();
    ProgramStartPermit(const ProgramStartPermit&) = delete;
    ProgramStartPermit& operator=(const ProgramStartPermit&) = delete;
    bool granted() const { return m_granted; }

private:
    bool m_granted;
};
