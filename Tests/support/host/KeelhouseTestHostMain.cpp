// Test-only service program. "-install NAME" and "-remove NAME" work on the
// service NAME (letters, digits, '_' and '-'); without arguments it runs the
// dispatcher like Keelhouse.exe. Who may write a program comes from
// "filesecurity.txt" beside it, lines "PATH|SDDL" (for "-install" too);
// every other path reads as an administrator-installed file. While "consoleuser.txt" beside it says
// "standard", the registry store sees the console user's token without the
// Administrators group (Wine's one user is an administrator). A number of
// milliseconds in "stopdelay.txt" holds both the thread that reports the
// service stopped and the service thread for that long after the report and
// after the service main, as a loaded machine may. A user control code in
// "shutdowncode.txt" reaches the control handler as a shutdown, which the
// service manager does not let a program send. A key named in
// "productkey.txt" (under each hive) stands in for the product key.
#include "FileSecurity.h"
#include "QMReg.h"
#include "ServiceHost.h"
#include "../TestSupport.h"

#include <wtsapi32.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool isSwitch(const wchar_t* arg, const wchar_t* word)
{
    return (arg[0] == L'-' || arg[0] == L'/') && _wcsicmp(arg + 1, word) == 0;
}

std::wstring besideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n < MAX_PATH ? n : 0);
    return p.substr(0, p.find_last_of(L'\\') + 1) + name;
}

// The console user's token; with "standard" in consoleuser.txt, a copy in
// which the Administrators group only denies.
BOOL consoleUserToken(ULONG sessionId, PHANDLE token)
{
    HANDLE user = nullptr;
    if (!WTSQueryUserToken(sessionId, &user))
        return FALSE;
    HANDLE file = CreateFileW(besideProgram(L"consoleuser.txt").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    char text[16] = {};
    DWORD got = 0;
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, text, sizeof text - 1, &got, nullptr);
        CloseHandle(file);
    }
    if (strncmp(text, "standard", 8) != 0) {
        *token = user;
        return TRUE;
    }
    return kh_test::standardUserToken(user, token);
}

DWORD gStopDelayMs = 0;

BOOL WINAPI reportThenHoldStopped(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status)
{
    BOOL ok = SetServiceStatus(handle, status);
    if (status->dwCurrentState == SERVICE_STOPPED)
        Sleep(gStopDelayMs);
    return ok;
}

DWORD gShutdownCode = 0;
void (*gForward)(DWORD, DWORD, LPVOID, LPVOID) = nullptr;

void forwardOrShutDown(DWORD control, DWORD type, LPVOID data, LPVOID context)
{
    if (control == gShutdownCode)
        ServiceCtrlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr);
    else
        gForward(control, type, data, context);
}

void WINAPI serviceMainThenHold(DWORD argc, LPWSTR* argv)
{
    ServiceMain(argc, argv);
    Sleep(gStopDelayMs);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Also for "-install": it checks who may change a program it points the service at.
    static SimulatedFileSecurity security;
    security.loadFile(besideProgram(L"filesecurity.txt"));
    setFileSecurityPortForTest(&security);
    if (argc >= 2 && (isSwitch(argv[1], L"install") || isSwitch(argv[1], L"remove"))) {
        const wchar_t* name = argc >= 3 ? argv[2] : L"Keelhouse";
        if (argc > 3 || !isValidServiceName(name)) {
            wprintf(L"invalid service name\n");
            return ERROR_INVALID_PARAMETER;
        }
        return isSwitch(argv[1], L"install") ? installService(name) : removeService(name);
    }
    if (argc > 1) {
        wprintf(L"usage: KeelhouseTestHost.exe [-install NAME | -remove NAME]\n");
        return ERROR_INVALID_PARAMETER;
    }
    QMReg::setQueryUserTokenForTest(consoleUserToken);
    // A product key of the test's own, e.g. a hive loaded with keys written
    // ahead of the clock.
    std::string product = kh_test::readFileBytes(besideProgram(L"productkey.txt"));
    static std::wstring productKey;
    if (!product.empty()) {
        productKey.assign(product.begin(), product.end());
        QMReg::setProductKeyForTest(productKey.c_str());
    }
    std::string delay = kh_test::readFileBytes(besideProgram(L"stopdelay.txt"));
    if (!delay.empty()) {
        gStopDelayMs = static_cast<DWORD>(strtoul(delay.c_str(), nullptr, 10));
        serviceHostSeams().reportStatus = reportThenHoldStopped;
    }
    std::string shutdown = kh_test::readFileBytes(besideProgram(L"shutdowncode.txt"));
    if (!shutdown.empty()) {
        gShutdownCode = static_cast<DWORD>(strtoul(shutdown.c_str(), nullptr, 10));
        gForward = serviceHostSeams().forwardControl;
        serviceHostSeams().forwardControl = forwardOrShutDown;
    }
    return runServiceDispatcher(gStopDelayMs != 0 ? serviceMainThenHold : nullptr);
}
