#include "HvnDevcon.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "StoppableWait.h"

#include <share.h>

#include <cstdio>
#include <cstring>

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

// A double quote would end the quoting that keeps the text one argument.
bool quotable(const std::wstring& text)
{
    return text.find(L'"') == std::wstring::npos;
}

} // namespace

int HvnDevcon::getStatus(const std::wstring& devconPath, const std::wstring& hardwareId, const std::wstring& folder,
                         HANDLE stopEvent)
{
    std::wstring resultPath = folder + L"\\__qm_devcon_status_result.txt";
    if (!quotable(devconPath) || !quotable(hardwareId) || !quotable(resultPath)) {
        gLog.log(L"HvnDevcon::getStatus refused, quote in devcon path, hardware id or folder: %s",
                 hardwareId.c_str());
        return DEVCON_STATUS_NOT_FOUND;
    }
    std::wstring command = L"\"" + devconPath + L"\" status \"" + hardwareId + L"\" > \"" + resultPath + L"\"";
    if (!systemCmd(command, stopEvent))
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
    if (!quotable(devconPath) || !quotable(hardwareId)) {
        gLog.log(L"HvnDevcon::setEnable refused, quote in devcon path or hardware id: %s", hardwareId.c_str());
        return false;
    }
    std::wstring command =
        L"\"" + devconPath + L"\" " + (enable ? L"enable" : L"disable") + L" \"" + hardwareId + L"\"";
    return systemCmd(command, stopEvent);
}

bool HvnDevcon::systemCmd(const std::wstring& command, HANDLE stopEvent)
{
    std::wstring line = L"cmd.exe /C \"" + command + L"\"";
    // Cut, the line would run some other command: refuse it instead.
    if (line.size() >= COMMAND_CAPACITY) {
        gLog.log(L"HvnDevcon::systemCmd command too long, length:%d", static_cast<int>(line.size()));
        return false;
    }
    bool ok = runUntilStopped([line]() { return HvnProccess::create(line); }, stopEvent, line.c_str());
    if (!ok)
        gLog.log(L"HvnDevcon::systemCmd  HvnProccess::create fail, command:%s", line.c_str());
    return ok;
}
