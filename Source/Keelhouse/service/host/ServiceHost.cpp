#include "ServiceHost.h"

#include "CHVLog.h"
#include "GloabInit.h"
#include "NamedEvent.h"
#include "NamedObjectTrust.h"
#include "OwnProgramPath.h"
#include "OwnedHandle.h"
#include "SystemStartPolicy.h"

#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

SERVICE_STATUS g_ServiceStatus;
SERVICE_STATUS_HANDLE g_ServiceStatusHandle = nullptr;
HANDLE g_ServiceStopEvent = nullptr;
volatile LONG g_ServiceStopFlag = 0;
HANDLE g_ServiceReadyEvent = nullptr;

namespace {

const wchar_t* const SERVICE_NAME = L"Keelhouse";
const DWORD SERVICE_TYPE = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
const DWORD CONTROLS_ACCEPTED =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT | SERVICE_ACCEPT_SESSIONCHANGE;

// Not in MinGW's libuuid.
const GUID CONSOLE_DISPLAY_STATE = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

std::wstring gServiceName = SERVICE_NAME;
DWORD gCheckPoint = 1;

ServiceHostSeams gSeams = {SetServiceStatus, GloabInit, GloabUnInit, GloabForwardServiceControl, 2000,
                           GloabInitFailureCode};

// How long a start-up may take before the service manager may give up on it.
const DWORD START_WAIT_HINT_MS = 30000;

struct Locks {
    CRITICAL_SECTION status;
    // Held while the global objects are built or torn down, and by the
    // control handler: a control never meets a half-built or freed object.
    CRITICAL_SECTION life;
    Locks()
    {
        InitializeCriticalSection(&status);
        InitializeCriticalSection(&life);
    }
};
Locks& locks()
{
    static Locks l;
    return l;
}
// True from a successful GloabInit until the stop's GloabUnInit (under life).
bool gGlobalsUp = false;

// Counts the service main and the stop sequence while they run. Once the
// service reports stopped, the dispatcher returns and the process may end
// before they have logged their last lines: the entry waits for them. The
// service thread is off the count while it polls for a stop: after a
// shutdown it stays there. Never torn down: a thread that outlasts the wait
// may still end its work while the process exits.
class ShellWork {
public:
    ShellWork() : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_createError(GetLastError())
    {
        InitializeCriticalSection(&m_cs);
    }
    ShellWork(const ShellWork&) = delete;
    ShellWork& operator=(const ShellWork&) = delete;
    void begin()
    {
        EnterCriticalSection(&m_cs);
        if (++m_running > 0 && m_idle != nullptr)
            ResetEvent(m_idle);
        LeaveCriticalSection(&m_cs);
    }
    void end()
    {
        EnterCriticalSection(&m_cs);
        // Below zero only while a service start run without the service
        // main (the in-process tests) polls.
        if (--m_running <= 0 && m_idle != nullptr)
            SetEvent(m_idle);
        LeaveCriticalSection(&m_cs);
    }
    // What WaitForSingleObject answers; WAIT_FAILED, with the last error
    // set, when the event could not be created.
    DWORD waitIdle(DWORD timeoutMs) const
    {
        if (m_idle == nullptr) {
            SetLastError(m_createError);
            return WAIT_FAILED;
        }
        return WaitForSingleObject(m_idle, timeoutMs);
    }

private:
    CRITICAL_SECTION m_cs;
    HANDLE m_idle;
    DWORD m_createError;
    int m_running = 0;
};
ShellWork& shellWork()
{
    static ShellWork work;
    return work;
}
struct ShellWorkScope {
    ShellWorkScope() { shellWork().begin(); }
    ~ShellWorkScope() { shellWork().end(); }
};
struct ShellWorkPause {
    ShellWorkPause() { shellWork().end(); }
    ~ShellWorkPause() { shellWork().begin(); }
};
const DWORD SHELL_WORK_WAIT_MS = 10000;

// FAILED_STEP is 0, or the start-up step that failed: a stopped report then
// says so, so that the service manager does not show a failed start as a
// clean stop.
void reportStatus(DWORD state, DWORD failedStep = 0)
{
    EnterCriticalSection(&locks().status);
    g_ServiceStatus.dwServiceType = SERVICE_TYPE;
    g_ServiceStatus.dwCurrentState = state;
    g_ServiceStatus.dwControlsAccepted = CONTROLS_ACCEPTED;
    g_ServiceStatus.dwWin32ExitCode = failedStep != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : 0;
    g_ServiceStatus.dwServiceSpecificExitCode = failedStep;
    g_ServiceStatus.dwCheckPoint =
        (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? gCheckPoint++ : 0;
    g_ServiceStatus.dwWaitHint = state == SERVICE_START_PENDING ? START_WAIT_HINT_MS : 0;
    gLog.log(L"ServiceStatus state=%d checkPoint=%d win32ExitCode=%d serviceExitCode=%d", state,
             g_ServiceStatus.dwCheckPoint, g_ServiceStatus.dwWin32ExitCode, failedStep);
    gSeams.reportStatus(g_ServiceStatusHandle, &g_ServiceStatus);
    LeaveCriticalSection(&locks().status);
}

void debugOut(const wchar_t* text)
{
    OutputDebugStringW(text);
}

// Letters, digits, '_' and '-' only: the name becomes part of object names.
bool validServiceName(const wchar_t* name)
{
    size_t n = wcslen(name);
    if (n == 0 || n > 64)
        return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t c = name[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
              c == L'-'))
            return false;
    }
    return true;
}

} // namespace

namespace {

// A registered program path without the quotes around it.
std::wstring unquoted(const std::wstring& path)
{
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        return path.substr(1, path.size() - 2);
    return path;
}

// The program path registered for SERVICE; false, with the last error, when it cannot be read.
bool registeredProgram(SC_HANDLE service, std::wstring* program)
{
    DWORD need = 0;
    QueryServiceConfigW(service, nullptr, 0, &need);
    if (need == 0)
        return false;
    std::vector<BYTE> buffer(need);
    if (!QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), need, &need))
        return false;
    const QUERY_SERVICE_CONFIGW* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    *program = unquoted(config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : L"");
    return true;
}

// NAME exists already: the same program is left as it is; another one (the
// folder was moved or copied) has the entry pointed at this program, which
// is what an administrator who moved the folder expects, unless users could
// change this program.
int installOverExisting(SC_HANDLE scm, const wchar_t* name, const std::wstring& program, const wchar_t* quoted)
{
    ServiceManagerHandle svc(
        OpenServiceW(scm, name, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS));
    std::wstring registered;
    if (svc.get() == nullptr || !registeredProgram(svc.get(), &registered)) {
        DWORD err = GetLastError();
        wprintf(L"%ls is already installed, and its entry cannot be read: error 0x%08lx\n", name, err);
        return err != 0 ? static_cast<int>(err) : ERROR_SERVICE_EXISTS;
    }
    if (_wcsicmp(registered.c_str(), program.c_str()) == 0) {
        wprintf(L"%ls is already installed from %ls.\n", name, program.c_str());
        return 0;
    }
    // The service runs as the system account: never from where a user could
    // swap the program, the rule every program it starts as that account meets.
    std::wstring why = SystemStartPolicy::whyChangeable(program, L"program", nullptr);
    if (!why.empty()) {
        wprintf(L"%ls stays installed from %ls: %ls cannot take its place, %ls.\n", name, registered.c_str(),
                program.c_str(), why.c_str());
        return ERROR_ACCESS_DENIED;
    }
    if (!ChangeServiceConfigW(svc.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, quoted, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr)) {
        DWORD err = GetLastError();
        wprintf(L"%ls is installed from %ls; pointing it at %ls failed: error 0x%08lx\n", name, registered.c_str(),
                program.c_str(), err);
        return static_cast<int>(err);
    }
    SERVICE_STATUS status = {};
    bool stopped = QueryServiceStatus(svc.get(), &status) && status.dwCurrentState == SERVICE_STOPPED;
    wprintf(L"%ls is now installed from %ls (it was from %ls)%ls\n", name, program.c_str(), registered.c_str(),
            stopped ? L"." : L"; the running service keeps the old program until it is started again.");
    return 0;
}

} // namespace

int installService(const wchar_t* name)
{
    debugOut(L"Keelhouse: Main: InstallService");
    // A service installed from where it cannot run whole is not installed.
    const OwnProgramPath own = readOwnProgramPath();
    if (own.path.empty()) {
        if (own.error == ERROR_FILENAME_EXCED_RANGE)
            wprintf(L"%ls is not installed: %ls.\n", name, own.problem.c_str());
        else
            wprintf(L"GetModuleFileName failed w/err 0x%08lx\n", own.error);
        return static_cast<int>(own.error);
    }
    const wchar_t* path = own.path.c_str();
    wchar_t quoted[MAX_PATH + 2] = {};
    _snwprintf(quoted, MAX_PATH + 1, L"\"%ls\"", path);
    ServiceManagerHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (scm.get() == nullptr) {
        DWORD err = GetLastError();
        wprintf(L"OpenSCManager failed w/err 0x%08lx\n", err);
        return static_cast<int>(err);
    }
    ServiceManagerHandle svc(CreateServiceW(scm.get(), name, name, SERVICE_ALL_ACCESS, SERVICE_TYPE, SERVICE_AUTO_START,
                                SERVICE_ERROR_NORMAL, quoted, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (svc.get() != nullptr) {
        wprintf(L"%ls is installed.\n", name);
        return 0;
    }
    DWORD err = GetLastError();
    if (err == ERROR_SERVICE_EXISTS)
        return installOverExisting(scm.get(), name, path, quoted);
    if (err == ERROR_SERVICE_MARKED_FOR_DELETE)
        wprintf(L"%ls is not installed: it was removed while it ran and goes when it stops; install it after that.\n",
                name);
    else
        wprintf(L"CreateService failed w/err 0x%08lx\n", err);
    return static_cast<int>(err);
}

int removeService(const wchar_t* name)
{
    debugOut(L"Keelhouse: Main: UninstallService");
    ServiceManagerHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (scm.get() == nullptr) {
        DWORD err = GetLastError();
        wprintf(L"OpenSCManager failed w/err 0x%08lx\n", err);
        return static_cast<int>(err);
    }
    ServiceManagerHandle svc(OpenServiceW(scm.get(), name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (svc.get() == nullptr) {
        DWORD err = GetLastError();
        if (err == ERROR_SERVICE_DOES_NOT_EXIST)
            wprintf(L"%ls is not installed.\n", name);
        else
            wprintf(L"OpenService failed w/err 0x%08lx\n", err);
        return static_cast<int>(err);
    }
    SERVICE_STATUS status = {};
    DWORD stopRefused = 0;
    if (ControlService(svc.get(), SERVICE_CONTROL_STOP, &status)) {
        wprintf(L"Stopping %ls.", name);
        fflush(stdout);
        Sleep(1000);
        while (QueryServiceStatus(svc.get(), &status) && status.dwCurrentState == SERVICE_STOP_PENDING) {
            wprintf(L".");
            fflush(stdout);
            Sleep(1000);
        }
        if (status.dwCurrentState == SERVICE_STOPPED)
            wprintf(L"\n%ls is stopped.\n", name);
        else
            wprintf(L"\n%ls failed to stop.\n", name);
    } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
        // Not a service that is simply not running: a starting one, or one
        // whose handler does not answer.
        stopRefused = GetLastError();
    }
    // Deleted even when it still runs: the service manager removes it when it stops.
    if (!DeleteService(svc.get())) {
        DWORD err = GetLastError();
        if (err == ERROR_SERVICE_MARKED_FOR_DELETE)
            wprintf(L"%ls was already removed; it still runs and goes when it stops.\n", name);
        else
            wprintf(L"DeleteService failed w/err 0x%08lx\n", err);
        return static_cast<int>(err);
    }
    if (QueryServiceStatus(svc.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (stopRefused != 0)
            wprintf(L"%ls refused to stop (error 0x%08lx): it still runs and is removed when it stops.\n", name,
                    stopRefused);
        else
            wprintf(L"%ls still runs: it is removed when it stops.\n", name);
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    }
    wprintf(L"%ls is removed.\n", name);
    return 0;
}

bool isValidServiceName(const wchar_t* name)
{
    return validServiceName(name);
}

namespace {

// "-WORD" or "/WORD", the word compared without case.
bool isSwitch(const wchar_t* arg, const wchar_t* word)
{
    return (arg[0] == L'-' || arg[0] == L'/') && _wcsicmp(arg + 1, word) == 0;
}

} // namespace

const std::wstring& serviceName()
{
    return gServiceName;
}

std::wstring serviceReadyEventName()
{
    return L"Global\\" + gServiceName + L"_Ready_Event___";
}

ServiceHostSeams& serviceHostSeams()
{
    return gSeams;
}

void resetServiceHostForTest(const wchar_t* name)
{
    gServiceName = name;
    gCheckPoint = 1;
    g_ServiceStatus = SERVICE_STATUS();
    g_ServiceStatusHandle = nullptr;
    g_ServiceStopFlag = 0;
    gGlobalsUp = false;
    g_ServiceStopEvent = nullptr; // the service never closes it; a test may leak one
    g_ServiceReadyEvent = nullptr;
}

// The shipped program knows one service, "Keelhouse": anything but no
// argument, "-install" or "-remove" is refused, so no word of a caller's
// reaches the service manager.
int keelhouseMain(int argc, wchar_t** argv)
{
    if (argc == 2 && (isSwitch(argv[1], L"install") || isSwitch(argv[1], L"remove"))) {
        int code = isSwitch(argv[1], L"install") ? installService(SERVICE_NAME) : removeService(SERVICE_NAME);
        debugOut(L"Keelhouse: Main: Exit");
        return code;
    }
    if (argc > 1) {
        wprintf(L"usage: Keelhouse.exe [-install | -remove]\n"
                L"  -install  registers the service \"Keelhouse\"\n"
                L"  -remove   stops and deletes it\n"
                L"  without an argument the program runs as the service\n");
        debugOut(L"Keelhouse: Main: Exit");
        return ERROR_INVALID_PARAMETER;
    }
    return runServiceDispatcher();
}

int runServiceDispatcher(LPSERVICE_MAIN_FUNCTIONW main)
{
    static wchar_t name[] = L"Keelhouse";
    SERVICE_TABLE_ENTRYW table[] = {{name, main != nullptr ? main : ServiceMain}, {nullptr, nullptr}};
    shellWork();
    if (!StartServiceCtrlDispatcherW(table)) {
        DWORD err = GetLastError();
        debugOut(L"Keelhouse: Main: StartServiceCtrlDispatcher returned error");
        return static_cast<int>(err);
    }
    DWORD waited = shellWork().waitIdle(SHELL_WORK_WAIT_MS);
    if (waited == WAIT_TIMEOUT)
        gLog.log(L"runServiceDispatcher: the service main or stop did not end within %d ms", SHELL_WORK_WAIT_MS);
    else if (waited != WAIT_OBJECT_0)
        gLog.log(L"runServiceDispatcher: waiting for the service main and stop failed. GetLastError=%d",
                 GetLastError());
    debugOut(L"Keelhouse: Main: Exit");
    return 0;
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv)
{
    ShellWorkScope working;
    // The service manager passes the name it started us under.
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && validServiceName(argv[0]))
        gServiceName = argv[0];

    gLog.init(LOG_FOLDER_PROGRAM, L"Keelhouse.log", nullptr, LOG_CAP_DEBUG);
    gErrorLog.init(LOG_FOLDER_PROGRAM, L"Keelhouse.err", nullptr, LOG_CAP_ERROR);
    gLog.log(L"ServiceMain Entry.");

    g_ServiceStatusHandle = RegisterServiceCtrlHandlerExW(gServiceName.c_str(), ServiceCtrlHandler, nullptr);
    if (g_ServiceStatusHandle == nullptr) {
        gLog.log(L"ServiceMain RegisterServiceCtrlHandlerEx failed. GetLastError=%d", GetLastError());
        gLog.log(L"ServiceMain Exit.");
        return;
    }
    // Stays registered for the life of the process.
    if (RegisterPowerSettingNotification(g_ServiceStatusHandle, &CONSOLE_DISPLAY_STATE,
                                         DEVICE_NOTIFY_SERVICE_HANDLE) == nullptr) {
        gLog.log(L"ServiceMain RegisterPowerSettingNotification GUID_CONSOLE_DISPLAY_STATE failed. GetLastError=%d",
                 GetLastError());
        gLog.log(L"ServiceMain Exit.");
        return;
    }
    reportStatus(SERVICE_START_PENDING);
    ServiceStart();
    gLog.log(L"ServiceMain Exit.");
}

void ServiceStart()
{
    gLog.log(L"ServiceStart Entry.");
    InterlockedExchange(&g_ServiceStopFlag, 0);
    g_ServiceStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_ServiceStopEvent == nullptr) {
        gLog.log(L"void ServiceStart CreateEvent failed. GetLastError=%d", GetLastError());
        reportStatus(SERVICE_STOPPED, START_FAILED_STOP_EVENT);
        return;
    }

    // Start pending (reported by ServiceMain) until the objects stand: a
    // start that fails is never seen as running.
    EnterCriticalSection(&locks().life);
    if (!gSeams.globalInit()) {
        gLog.log(L"void ServiceStart GloabInit failed.");
        DWORD step = gSeams.startFailureCode();
        gSeams.globalUnInit();
        LeaveCriticalSection(&locks().life);
        reportStatus(SERVICE_STOPPED, step != 0 ? step : START_FAILED_UNKNOWN);
        // A later stop control waits for this event; never leave it unset.
        SetEvent(g_ServiceStopEvent);
        return;
    }
    gGlobalsUp = true;
    // Under the lock: a stop waiting for it reports stop pending only after this.
    reportStatus(SERVICE_RUNNING);
    CreateServiceReadyEvent();
    LeaveCriticalSection(&locks().life);

    {
        ShellWorkPause parked;
        while (InterlockedCompareExchange(&g_ServiceStopFlag, 0, 0) == 0)
            Sleep(gSeams.pollMs);
    }
    SetEvent(g_ServiceStopEvent);
    gLog.log(L"Service ServiceStart Exit.");
}

DWORD WINAPI ServiceCtrlHandler(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    EnterCriticalSection(&locks().life);
    if (gGlobalsUp)
        gSeams.forwardControl(dwControl, dwEventType, lpEventData, lpContext);

    switch (dwControl) {
    case SERVICE_CONTROL_STOP:
        gLog.log(L"ServiceCtrlHandler SERVICE_CONTROL_STOP");
        gGlobalsUp = false;
        gSeams.globalUnInit();
        CloseServiceReadyEvent();
        LeaveCriticalSection(&locks().life);
        ServiceStop();
        return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN:
        gLog.log(L"ServiceCtrlHandler SERVICE_CONTROL_SHUTDOWN");
        reportStatus(SERVICE_STOPPED);
        break;
    case SERVICE_CONTROL_POWEREVENT:
        gLog.log(L"ServiceCtrlHandler SERVICE_CONTROL_POWEREVENT dwEventType=%d", dwEventType);
        break;
    case SERVICE_CONTROL_SESSIONCHANGE:
        gLog.log(L"ServiceCtrlHandler SERVICE_CONTROL_SESSIONCHANGE dwEventType=%d", dwEventType);
        break;
    default:
        break;
    }
    LeaveCriticalSection(&locks().life);
    return NO_ERROR;
}

void ServiceStop()
{
    ShellWorkScope working;
    gLog.log(L"ServiceStop Entry.");
    reportStatus(SERVICE_STOP_PENDING);
    InterlockedExchange(&g_ServiceStopFlag, 1);
    if (WaitForSingleObject(g_ServiceStopEvent, INFINITE) == WAIT_FAILED)
        gLog.log(L"ServiceStop WaitForSingleObject g_ServiceStopEvent failed. GetLastError=%d", GetLastError());
    reportStatus(SERVICE_STOPPED);
    gLog.log(L"ServiceStop Exit.");
}

void CreateServiceReadyEvent()
{
    gLog.log(L"CreateServiceReadyEvent: enter");
    // The system owns it; interactive users may read whose it is and wait on it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(SERVICE_READY_EVENT_SDDL, SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        gLog.log(L"CreateServiceReadyEvent: ConvertStringSecurityDescriptorToSecurityDescriptor fail, "
                 L"GetLastError=%d",
                 GetLastError());
        return;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    // A name taken first is refused (one line names it) and the service runs
    // on without its ready event, as after any failure here.
    NamedEventResult result = NamedEventResult::Failed;
    g_ServiceReadyEvent = createServiceEvent(serviceReadyEventName(), &sa, true, &result);
    DWORD err = GetLastError();
    LocalFree(sd);
    if (g_ServiceReadyEvent == nullptr) {
        if (result != NamedEventResult::Refused)
            gLog.log(L"CreateServiceReadyEvent: CreateEvent fail, GetLastError=%d", err);
        return;
    }
    if (!SetEvent(g_ServiceReadyEvent)) {
        DWORD err = GetLastError();
        CloseServiceReadyEvent();
        gLog.log(L"CreateServiceReadyEvent: SetEvent fail, GetLastError=%d", err);
        return;
    }
    gLog.log(L"CreateServiceReadyEvent: success");
}

void CloseServiceReadyEvent()
{
    gLog.log(L"CloseServiceReadyEvent: enter");
    if (g_ServiceReadyEvent != nullptr) {
        ResetEvent(g_ServiceReadyEvent);
        closeServiceEvent(serviceReadyEventName(), g_ServiceReadyEvent);
        g_ServiceReadyEvent = nullptr;
    }
}
