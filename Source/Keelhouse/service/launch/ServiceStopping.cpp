/*
 * Keeps one process-wide manual-reset "stopping" event and an SRW lock that ties it to program
 * starts. A ProgramStartPermit takes the lock shared and keeps it only when the event is not yet
 * set. signalServiceStopping sets the event and then takes the lock exclusively once, so it
 * returns only after every permit granted before the set has been destroyed. clearServiceStopping
 * resets the event for the next start.
 */
#include "ServiceStopping.h"

#include "CHVLog.h"

#include <mutex>

namespace {

HANDLE gStopping = nullptr;
std::once_flag gStoppingOnce;
// Shared by starts in progress, taken whole by the stop to wait them out.
SRWLOCK gStartGate = SRWLOCK_INIT;

bool stopping()
{
    HANDLE h = serviceStoppingEvent();
    // An event that could not be created reads as "not stopping".
    return h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

} // namespace

HANDLE serviceStoppingEvent()
{
    // call_once makes concurrent first callers share one event; a failed creation is not tried
    // again, and later calls get null.
    std::call_once(gStoppingOnce, [] {
        gStopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (gStopping == nullptr)
            gLog.log(L"serviceStoppingEvent CreateEvent fail, GetLastError:%d", GetLastError());
    });
    return gStopping;
}

void signalServiceStopping()
{
    HANDLE h = serviceStoppingEvent();
    if (h != nullptr)
        SetEvent(h);
    // Taking the lock exclusively waits for every shared holder. A permit that checks after
    // SetEvent sees the event set and lets go at once, so no holder is left once this returns.
    AcquireSRWLockExclusive(&gStartGate);
    ReleaseSRWLockExclusive(&gStartGate);
}

void clearServiceStopping()
{
    HANDLE h = serviceStoppingEvent();
    if (h != nullptr)
        ResetEvent(h);
}

ProgramStartPermit::ProgramStartPermit() : m_granted(false)
{
    AcquireSRWLockShared(&gStartGate);
    // The check comes after the shared lock is taken, so a stop cannot slip in between the check
    // and the hold.
    m_granted = !stopping();
    if (!m_granted)
        ReleaseSRWLockShared(&gStartGate);
}

ProgramStartPermit::~ProgramStartPermit()
{
    // Only a granted permit still holds its shared lock.
    if (m_granted)
        ReleaseSRWLockShared(&gStartGate);
}
