// Steps the end-to-end tests of the installed service share: programs the
// service starts, the configuration program's events, and the start and
// removal of a service whose process may already have ended.
#pragma once

#include "ServiceHarness.h"
#include "TestSupport.h"

#include <windows.h>

#include <string>

namespace kh_test {

inline std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// A recorder copy beside the service named NAME.exe: what the service starts.
inline std::wstring placeRecorder(ServiceHarness& svc, const std::wstring& name, DWORD delayMs = 0)
{
    std::wstring exe = svc.file(name + L".exe");
    CopyFileW((binDir() + L"\\Recorder.exe").c_str(), exe.c_str(), FALSE);
    writeFileBytes(svc.file(name + L".ini"), "[Recorder]\r\nDelayMs=" + std::to_string(delayMs) + "\r\n");
    return exe;
}

// The command line a recorder's record REC holds now, or empty: a condition
// to wait on; to read the command line, waitForCommandLine.
inline std::string commandLineOf(const std::wstring& rec)
{
    std::string text = readFileBytes(rec);
    size_t at = text.find("commandline=");
    if (at == std::string::npos)
        return std::string();
    size_t end = text.find("\r\n", at);
    return text.substr(at + 12, end - at - 12);
}

// The command line of the RUN-th run (1: the first) of a recorder's record
// TEXT, once that run's record is whole (through its "start=" line); false
// before. The recorder creates the file a moment before it writes the record.
inline bool recordedCommandLine(const std::string& text, size_t run, std::string& commandLine)
{
    size_t begin = std::string::npos;
    for (size_t n = 0; n < run; ++n) {
        begin = text.find("begin pid=", begin == std::string::npos ? 0 : begin + 1);
        if (begin == std::string::npos)
            return false;
    }
    size_t next = text.find("begin pid=", begin + 1);
    size_t start = text.find("\r\nstart=", begin);
    if (start == std::string::npos || start > next || text.find("\r\n", start + 2) == std::string::npos)
        return false;
    size_t at = text.find("\r\ncommandline=", begin);
    if (at == std::string::npos || at > start)
        return false;
    size_t end = text.find("\r\n", at + 2);
    commandLine = text.substr(at + 14, end - at - 14);
    return true;
}

// Waits until the recorder's record REC holds RUN whole runs and returns the
// command line of the RUN-th; "" at the deadline, after printing what REC held.
inline std::string waitForCommandLine(const std::wstring& rec, size_t run = 1, DWORD timeoutMs = 15000)
{
    std::string commandLine;
    waitForContent(rec, [&](const std::string& text) { return recordedCommandLine(text, run, commandLine); },
                   timeoutMs);
    return commandLine;
}

inline bool setNamedEvent(const std::wstring& name)
{
    HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    bool ok = h != nullptr && SetEvent(h);
    if (h)
        CloseHandle(h);
    return ok;
}

// A start that fails may end before Wine's start call returns, which then
// fails the call: only the state reached tells.
inline bool startEndsStopped(ServiceHarness& svc)
{
    svc.start();
    return waitFor([&] { return svc.state() == SERVICE_STOPPED; }, 15000);
}

// Under Wine a service whose process just ended may stay listed for a moment
// after its deletion.
inline bool removeStopped(ServiceHarness& svc, std::string* out = nullptr)
{
    return svc.runService(L"-remove " + svc.serviceName(), out) == 0 &&
           waitFor([&] { return !svc.exists(); }, 10000);
}

} // namespace kh_test
