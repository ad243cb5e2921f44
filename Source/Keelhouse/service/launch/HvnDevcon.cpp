#include "HvnDevcon.h"

#include "CHVLog.h"
#include "CommandLineQuote.h"
#include "HvnProccess.h"
#include "StoppableWait.h"

#include <share.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const size_t COMMAND_CAPACITY = 1024;

// The first line that names a state decides; "running" is looked for first.
int readStatus(FILE* f)
{
    std::string line;
    char chunk[512];
    for (;;) {
        bool more = fgets(chunk, sizeof chunk, f) != nullptr;
        if (more)
            line += chunk;
        if (more && (line.empty() || line.back() != '\n'))
            continue;
        if (line.find("running") != std::string::npos)
            return DEVCON_STATUS_RUNNING;
        if (line.find("disabled") != std::string::npos)
            return DEVCON_STATUS_DISABLED;
        if (!more)
            return DEVCON_STATUS_NOT_FOUND;
        line.clear();
    }
}

bool endsWithExe(const std::wstring& path)
{
    return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".exe") == 0;
}

// Why a hardware id cannot go to devcon, or null. devcon runs as the system
// account: a quote or control character would change its arguments, and a
// wildcard, "@" instance or "=" class id would reach every device.
const wchar_t* badHardwareId(const std::wstring& id)
{
    if (id.empty())
        return L"empty hardware id";
    if (id[0] == L'@' || id[0] == L'=')
        return L"hardware id selects by instance or class";
    for (wchar_t c : id) {
        if (c < 0x20 || c == 0x7F)
            return L"control character in the hardware id";
        if (c == L'"')
            return L"quote in the hardware id";
        if (c == L'*' || c == L'?')
            return L"wildcard in the hardware id";
    }
    return nullptr;
}

// Starts devcon itself (an .exe, never through a shell), hidden, and waits.
bool runDevcon(const std::wstring& devconPath, const std::wstring& verb, const std::wstring& hardwareId,
               const std::wstring& outputPath, HANDLE stopEvent)
{
    if (!endsWithExe(devconPath) || devconPath.find(L'"') != std::wstring::npos) {
        gLog.log(L"HvnDevcon refused, devcon is not a program file: %s", devconPath.c_str());
        return false;
    }
    if (const wchar_t* why = badHardwareId(hardwareId)) {
        gLog.log(L"HvnDevcon refused, %s: %s", why, hardwareId.c_str());
        return false;
    }
    std::wstring line = quoteArgument(devconPath) + L" " + verb + L" " + quoteArgument(hardwareId);
    if (line.size() >= COMMAND_CAPACITY) {
        gLog.log(L"HvnDevcon command too long, length:%d", static_cast<int>(line.size()));
        return false;
    }
    // Owned by the run, which may outlive this call when the service stops.
    std::shared_ptr<DWORD> exitCode = std::make_shared<DWORD>(0);
    bool ok = runUntilStopped(
        [devconPath, line, outputPath, exitCode]() {
            return HvnProccess::create(devconPath, line, outputPath, exitCode.get());
        },
        stopEvent, line.c_str());
    if (!ok) {
        gLog.log(L"HvnDevcon::runDevcon  HvnProccess::create fail, command:%s", line.c_str());
        return false;
    }
    // devcon that ran but did not do its work is a failure too.
    if (*exitCode != 0) {
        gLog.log(L"HvnDevcon::runDevcon devcon failed, exit code:%d, command:%s", static_cast<int>(*exitCode),
                 line.c_str());
        return false;
    }
    return true;
}

} // namespace

int HvnDevcon::getStatus(const std::wstring& devconPath, const std::wstring& hardwareId, const std::wstring& folder,
                         HANDLE stopEvent)
{
    std::wstring resultPath = folder + L"\\__qm_devcon_status_result.txt";
    if (!runDevcon(devconPath, L"status", hardwareId, resultPath, stopEvent))
        return DEVCON_STATUS_NOT_FOUND;
    FILE* f = _wfsopen(resultPath.c_str(), L"rt", _SH_DENYNO);
    if (!f) {
        gLog.log(L"HvnDevcon::getStatus open result fail, path:%s", resultPath.c_str());
        return DEVCON_STATUS_NOT_FOUND;
    }
    int status = readStatus(f);
    fclose(f);
    return status;
}

bool HvnDevcon::setEnable(const std::wstring& devconPath, const std::wstring& hardwareId, bool enable,
                          HANDLE stopEvent)
{
    return runDevcon(devconPath, enable ? L"enable" : L"disable", hardwareId, std::wstring(), stopEvent);
}

bool HvnDevcon::systemCmd(const std::wstring& command, HANDLE stopEvent)
{
    // cmd expands "%...%" even inside quotes, and "!...!" with delayed expansion.
    for (wchar_t c : command) {
        if (c == L'%' || c == L'!' || c < 0x20 || c == 0x7F) {
            gLog.log(L"HvnDevcon::systemCmd refused, the command holds \"%%\", \"!\" or a control character");
            return false;
        }
    }
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        gLog.log(L"HvnDevcon::systemCmd GetSystemDirectory fail, GetLastError:%d", GetLastError());
        return false;
    }
    const std::wstring interpreter = std::wstring(system, n) + L"\\cmd.exe";
    std::wstring line = L"\"" + interpreter + L"\" /C \"" + command + L"\"";
    // Cut, the line would run some other command: refuse it instead.
    if (line.size() >= COMMAND_CAPACITY) {
        gLog.log(L"HvnDevcon::systemCmd command too long, length:%d", static_cast<int>(line.size()));
        return false;
    }
    // Named, so that the interpreter the files check passed is the one that runs.
    bool ok = runUntilStopped([interpreter, line]() { return HvnProccess::create(interpreter, line, std::wstring()); },
                              stopEvent, line.c_str());
    if (!ok)
        gLog.log(L"HvnDevcon::systemCmd  HvnProccess::create fail, command:%s", line.c_str());
    return ok;
}
