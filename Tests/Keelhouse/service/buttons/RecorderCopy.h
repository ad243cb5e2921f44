// A private copy of the Recorder stand-in for one test: told its exit code
// and delay through the ini beside it, read back from the record it writes.
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace kh_buttons_test {

typedef std::map<std::string, std::string> Record;

inline std::string utf8(const std::wstring& s)
{
    std::string out;
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    out.resize(n);
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

class RecorderCopy {
public:
    explicit RecorderCopy(const std::wstring& folder, const std::wstring& tag = L"Rec", DWORD exitCode = 0)
    {
        static LONG n = 0;
        std::wstring base = folder + L"\\" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(InterlockedIncrement(&n));
        m_exe = base + L".exe";
        m_rec = base + L".rec";
        m_ini = base + L".ini";
        CopyFileW((kh_test::binDir() + L"\\Recorder.exe").c_str(), m_exe.c_str(), FALSE);
        kh_test::writeFileBytes(m_ini, "[Recorder]\r\nExitCode=" + std::to_string(exitCode) + "\r\nDelayMs=0\r\n");
    }
    ~RecorderCopy()
    {
        DeleteFileW(m_rec.c_str());
        DeleteFileW(m_ini.c_str());
        kh_test::waitFor([&] { return DeleteFileW(m_exe.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 5000);
    }
    RecorderCopy(const RecorderCopy&) = delete;
    RecorderCopy& operator=(const RecorderCopy&) = delete;

    const std::wstring& exe() const { return m_exe; }

    // Every finished run so far, in order.
    std::vector<Record> runs() const
    {
        std::vector<Record> out;
        std::string text = kh_test::readFileBytes(m_rec);
        size_t pos = 0;
        for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
            std::string line = text.substr(pos, end - pos);
            if (line.compare(0, 6, "begin ") == 0)
                out.emplace_back();
            else if (out.empty())
                continue;
            else if (line.compare(0, 4, "end ") == 0)
                out.back()["end"] = line;
            else if (line.find('=') != std::string::npos)
                out.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
        for (Record& r : out)
            for (char& ch : r["desktop"])
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        return out;
    }
    // Waits until COUNT runs have ended; then returns them.
    std::vector<Record> waitRuns(size_t count, DWORD timeoutMs = 15000) const
    {
        std::vector<Record> all;
        kh_test::waitFor([&] {
            all = runs();
            return all.size() >= count && all[count - 1].count("end");
        }, timeoutMs);
        return all;
    }

private:
    std::wstring m_exe, m_rec, m_ini;
};

// What a program started with PARAMS alone sees (Wine puts the quoted program
// path in place of an empty command line).
inline bool seesOnly(const Record& r, const std::wstring& exe, const std::wstring& params)
{
    auto it = r.find("commandline");
    std::string line = it == r.end() ? std::string("<none>") : it->second;
    if (params.empty())
        return line.empty() || line == utf8(L"\"" + exe + L"\"");
    return line == utf8(params);
}

} // namespace kh_buttons_test
