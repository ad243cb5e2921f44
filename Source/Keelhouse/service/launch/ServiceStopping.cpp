#include "ServiceStopping.h"

#include "CHVLog.h"

#include <mutex>

namespace {

HANDLE gStopping = nullptr;
std::once_flag gStoppingOnce;

} // namespace

HANDLE serviceStoppingEvent()
{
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
}

void clearServiceStopping()
{
    HANDLE h = serviceStoppingEvent();
    if (h != nullptr)
        ResetEvent(h);
}
