// Helpers of the buttons tests: function records, a private copy of the
// Recorder stand-in read back from the record it writes, and the logon screen
// stand-in.
#pragma once

#include "QMRecords.h"
#include "TestSupport.h"

#include <windows.h>

#include <tlhelp32.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kh_buttons_test {

typedef std::map<std::string, std::string> Record;

using kh_test::utf8;

inline std::unique_ptr<FuncData> makeFuncData(DWORD id, DWORD code, const std::wstring& name,
                                              const std::wstring& path = L"", const std::wstring& param = L"")
{
    std::unique_ptr<FuncData> f(new FuncData());
    f->Id = id;
    f->FunctionCode = code;
    f->Name = name;
    f->AppPath = path;
    f->AppParameter = param;
    return f;
}

// Writes a button function record under KEY as the registry store keeps it.
inline bool writeFuncRecord(HKEY root, const std::wstring& key, DWORD code, const std::wstring& name,
                            const std::wstring& path, const std::wstring& param)
{
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& v : {std::make_pair(L"Name", &name), std::make_pair(L"AppPath", &path),
                          std::make_pair(L"AppParameter", &param)})
        RegSetValueExW(k, v.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second->c_str()),
                       static_cast<DWORD>((v.second->size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(k, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), sizeof code);
    RegCloseKey(k);
    return true;
}

// True while a process whose file is named NAME ("logonui.exe") runs.
inline bool programRuns(const std::wstring& name)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    bool found = false;
    for (BOOL ok = Process32FirstW(snap, &pe); ok && !found; ok = Process32NextW(snap, &pe))
        found = _wcsicmp(pe.szExeFile, name.c_str()) == 0;
    CloseHandle(snap);
    return found;
}

inline bool logonUiRuns()
{
    return programRuns(L"logonui.exe");
}

// True when no process of the program file EXE runs and OUTPUT, which a run
// writes before it ends, does not exist: no start has happened, nor is one
// under way. The order matters: a run seen gone has written OUTPUT.
inline bool neverStarted(const std::wstring& exe, const std::wstring& output)
{
    return !programRuns(exe.substr(exe.find_last_of(L'\\') + 1)) && !kh_test::fileExists(output);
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
    // Runs from now on take DELAY_MS before they end.
    void setDelayMs(DWORD delayMs, DWORD exitCode = 0)
    {
        kh_test::writeFileBytes(m_ini, "[Recorder]\r\nExitCode=" + std::to_string(exitCode) +
                                           "\r\nDelayMs=" + std::to_string(delayMs) + "\r\n");
    }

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
    // No run has begun, nor is one starting: a check that needs no wait once
    // whatever could start it has been served.
    bool neverRan() const { return neverStarted(m_exe, m_rec); }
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

// The system folder, where the service looks for the logon screen's program.
inline std::wstring systemFolder()
{
    wchar_t dir[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir, n < MAX_PATH ? n : 0);
}

// The logon screen: the "logonui.exe" stand-in in the console session for
// the object's life, started from the system folder (the service counts no
// other), or from FOLDER as a user's program of that name would be. Tests
// that use it run alone.
class LogonScreen {
public:
    explicit LogonScreen(const std::wstring& folder = systemFolder())
    {
        std::wstring exe = folder + L"\\logonui.exe";
        // Already there (and perhaps running) is as good as a fresh copy.
        CopyFileW((kh_test::binDir() + L"\\logonui.exe").c_str(), exe.c_str(), FALSE);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + exe + L"\" 60000";
        std::vector<wchar_t> buf(cmd.begin(), cmd.end());
        buf.push_back(L'\0');
        if (CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
    ~LogonScreen()
    {
        if (m_pi.hProcess != nullptr) {
            TerminateProcess(m_pi.hProcess, 0);
            WaitForSingleObject(m_pi.hProcess, 5000);
            CloseHandle(m_pi.hProcess);
        }
    }
    LogonScreen(const LogonScreen&) = delete;
    LogonScreen& operator=(const LogonScreen&) = delete;

    // True once it runs and a service has had time to see it: the service looks
    // at the process list again at most every LOGON_RECHECK_MS (1 s).
    bool up() const
    {
        if (m_pi.hProcess == nullptr || !kh_test::waitFor([] { return logonUiRuns(); }, 10000))
            return false;
        Sleep(1200);
        return true;
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

// A device of the HID class in Wine's device tree (its registry), removed
// with the object.
class TreeDevice {
public:
    TreeDevice(const std::wstring& device, const std::wstring& instance, const std::vector<std::wstring>& ids)
        : m_key(L"System\\CurrentControlSet\\Enum\\" + device)
    {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (m_key + L"\\" + instance).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr) != ERROR_SUCCESS)
            return;
        std::wstring multi;
        for (const std::wstring& id : ids)
            multi += id + L'\0';
        multi += L'\0';
        RegSetValueExW(k, L"HardwareID", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                       static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
        const std::wstring guid = L"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";
        RegSetValueExW(k, L"ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid.c_str()),
                       static_cast<DWORD>((guid.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    ~TreeDevice() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str()); }
    TreeDevice(const TreeDevice&) = delete;
    TreeDevice& operator=(const TreeDevice&) = delete;

private:
    std::wstring m_key;
};

} // namespace kh_buttons_test
