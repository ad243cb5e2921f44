// The service's outer shell: command line, install and remove, dispatcher,
// service main, start, extended control handler and stop.
#pragma once

#include <windows.h>

#include <string>

extern SERVICE_STATUS g_ServiceStatus;
extern SERVICE_STATUS_HANDLE g_ServiceStatusHandle;
extern HANDLE g_ServiceStopEvent;
extern volatile LONG g_ServiceStopFlag;
extern HANDLE g_ServiceReadyEvent;

// The program entry: "-install" or "-remove" of the service "Keelhouse", no
// argument to run the dispatcher; anything else prints the usage and fails.
int keelhouseMain(int argc, wchar_t** argv);
// The pieces of the entry, for the test host that installs under other
// names. Each prints one plain line of what it did and returns the exit
// code: 0 when the service is installed (also when it already was, from this
// program or, now pointed at this program, from another folder; a program
// that users could change is refused, ERROR_ACCESS_DENIED) or removed;
// otherwise the error, ERROR_SERVICE_DOES_NOT_EXIST when there is nothing to
// remove, ERROR_SERVICE_MARKED_FOR_DELETE when the service still runs and
// goes only when it stops.
int installService(const wchar_t* name);
int removeService(const wchar_t* name);
// MAIN is ServiceMain; the test host wraps it.
int runServiceDispatcher(LPSERVICE_MAIN_FUNCTIONW main = nullptr);
// Letters, digits, '_' and '-', at most 64.
bool isValidServiceName(const wchar_t* name);

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
void ServiceStart();
DWORD WINAPI ServiceCtrlHandler(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
void ServiceStop();
void CreateServiceReadyEvent();
void CloseServiceReadyEvent();

// The name the service runs under: "Keelhouse", unless the service manager
// started it under another name (tests install it under unique names).
const std::wstring& serviceName();
// "Global\<service name>_Ready_Event___".
std::wstring serviceReadyEventName();

// Seams for the in-process tests: where status reports go, what the start
// builds and tears down, and how long the stop poll sleeps.
struct ServiceHostSeams {
    BOOL(WINAPI* reportStatus)(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS);
    bool (*globalInit)();
    void (*globalUnInit)();
    void (*forwardControl)(DWORD, DWORD, LPVOID, LPVOID);
    DWORD pollMs;
    // The failed start-up step of the last globalInit (StartFailure).
    DWORD (*startFailureCode)();
};
ServiceHostSeams& serviceHostSeams();
// Puts the host's process-wide state back to a fresh process's.
void resetServiceHostForTest(const wchar_t* name);
