// A recorder copy in a test's folder: the program a function starts, and
// the record of how it was started.
#pragma once

#include "TestSupport.h"
#include "ToolRecord.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kh_functions_test {

class RecorderProgram {
public:
    // FOLDER\PREFIXn.exe with its settings beside it; a run lasts DELAYMS.
    RecorderProgram(const std::wstring& folder, const wchar_t* prefix, DWORD delayMs)
    {
        static LONG n = 0;
        std::wstring base = folder + L"\\" + prefix + std::to_wstring(InterlockedIncrement(&n));
        exe = base + L".exe";
        rec = base + L".rec";
        CopyFileW((kh_test::binDir() + L"\\Recorder.exe").c_str(), exe.c_str(), FALSE);
        kh_test::writeFileBytes(base + L".ini", "[Recorder]\r\nDelayMs=" + std::to_string(delayMs) + "\r\n");
    }
    // Command lines of the runs so far, in order.
    std::vector<std::string> commandLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : toolrecord::lines(kh_test::readFileBytes(rec)))
            if (line.compare(0, 12, "commandline=") == 0)
                out.push_back(line.substr(12));
        return out;
    }
    // Waits for N runs and gives them sorted (the starts do not wait for each other).
    std::vector<std::string> waitRuns(size_t n) const
    {
        kh_test::waitFor([&] { return commandLines().size() >= n; }, 15000);
        std::vector<std::string> lines = commandLines();
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    bool ended() const { return kh_test::readFileBytes(rec).find("end pid=") != std::string::npos; }
    std::string field(const char* key) const
    {
        for (const std::string& line : toolrecord::lines(kh_test::readFileBytes(rec)))
            if (line.compare(0, strlen(key) + 1, std::string(key) + "=") == 0)
                return line.substr(strlen(key) + 1);
        return std::string();
    }
    // Ends the run that is still going, if any.
    void endRun() const
    {
        DWORD pid = static_cast<DWORD>(atoi(field("begin pid").c_str()));
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (p) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
    std::wstring exe, rec;
};

} // namespace kh_functions_test
