// Small helpers shared by the test programs: paths, scratch folders, files
// and child processes. Header-only on purpose; every test links it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>

#include <cwchar>
#include <string>
#include <vector>

namespace kh_test {

// A copy of token FROM in which the Administrators group only denies, as a
// standard user's; FROM is closed either way.
inline BOOL standardUserToken(HANDLE from, PHANDLE token)
{
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof administrators;
    SID_AND_ATTRIBUTES deny = {administrators, 0};
    BOOL ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
              CreateRestrictedToken(from, 0, 1, &deny, 0, nullptr, 0, nullptr, token);
    CloseHandle(from);
    return ok;
}

// Whether consoleUserToken answers as a standard user.
inline bool& standardConsoleUser()
{
    static bool standard = false;
    return standard;
}

// The console user's token for the seam that asks for it: the process's own
// (Wine's one user is an administrator), or, while standardConsoleUser() is
// set, a copy in which the Administrators group only denies.
inline BOOL consoleUserToken(ULONG, PHANDLE token)
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own))
        return FALSE;
    if (!standardConsoleUser()) {
        *token = own;
        return TRUE;
    }
    return standardUserToken(own, token);
}

// Folder of the running test program (the build's bin folder), no trailing backslash.
inline std::wstring binDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\'));
}

// A Unix path held in environment variable NAME as a Windows path (Wine maps
// the Unix root to Z:).
inline std::wstring windowsPathFromEnv(const wchar_t* name)
{
    wchar_t buf[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    std::wstring p(buf, n < 1024 ? n : 0);
    for (wchar_t& c : p)
        if (c == L'/')
            c = L'\\';
    if (!p.empty() && p[0] == L'\\')
        p = L"Z:" + p;
    return p;
}

// The source tree as a Windows path.
inline std::wstring sourceDir()
{
    return windowsPathFromEnv(L"KH_SOURCE_DIR");
}

// Wide text as UTF-8, for test messages and recorded files.
inline std::string utf8(const std::wstring& s)
{
    std::string out;
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    }
    return out;
}

inline bool fileExists(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::string readFileBytes(const std::wstring& path)
{
    std::string data;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return data;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        data.append(buf, got);
    CloseHandle(h);
    return data;
}

inline bool writeFileBytes(const std::wstring& path, const std::string& data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    BOOL ok = data.empty() || WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
    CloseHandle(h);
    return ok && put == data.size();
}


// TEXT with its first WHAT replaced by WITH; empty when WHAT is not there, so
// a fixture that changed under a test cannot pass for the spoiled one.
inline std::string replacedFirst(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return std::string();
    return text.replace(at, what.size(), with);
}
// A UTF-16LE file (with or without its byte-order mark) as wide text.
inline std::wstring readUtf16File(const std::wstring& path)
{
    std::string b = readFileBytes(path);
    size_t start = (b.size() >= 2 && (unsigned char)b[0] == 0xFF && (unsigned char)b[1] == 0xFE) ? 2 : 0;
    std::wstring w;
    for (size_t i = start; i + 1 < b.size(); i += 2)
        w.push_back(static_cast<wchar_t>((unsigned char)b[i] | ((unsigned char)b[i + 1] << 8)));
    return w;
}

// Deletes a folder tree (no links are followed: tests create plain files only).
inline void removeTree(const std::wstring& dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring full = dir + L"\\" + name;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                removeTree(full);
            else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// A fresh, uniquely named scratch folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& tag = L"kh")
    {
        wchar_t tmp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, tmp);
        static LONG counter = 0;
        m_path = std::wstring(tmp) + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(InterlockedIncrement(&counter));
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchDir() { removeTree(m_path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::wstring& path() const { return m_path; }
    std::wstring file(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// Waits for a started process and closes its handles; its exit code, or -1
// when it did not end within TIMEOUT_MS (it is then killed).
inline long finishProcess(PROCESS_INFORMATION& pi, DWORD timeoutMs)
{
    long code = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD c = 0;
        GetExitCodeProcess(pi.hProcess, &c);
        code = static_cast<long>(c);
    } else {
        TerminateProcess(pi.hProcess, 255);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Runs a program and waits for it; returns its exit code, or -1 when it could
// not be started or did not end within TIMEOUT_MS (it is then killed).
inline long runProgram(const std::wstring& app, const std::wstring& commandLine, DWORD timeoutMs = 30000,
                       const std::wstring& cwd = std::wstring())
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
        return -1;
    return finishProcess(pi, timeoutMs);
}

// Polls COND every 20 ms for at most TIMEOUT_MS; true when it came true.
template <class Cond>
bool waitFor(Cond cond, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (cond())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

// Waits until the file at PATH holds text that HOLDS accepts and returns that
// text. A file can exist before what it should hold is written: wait for the
// content, never for the file. At the deadline prints what the file held and
// returns "".
template <class Holds>
std::string waitForContent(const std::wstring& path, Holds holds, DWORD timeoutMs)
{
    std::string text;
    if (waitFor([&] { return holds(text = readFileBytes(path)); }, timeoutMs))
        return text;
    printf("--- waited %lu ms for the content of %s; it held (%s) ---\n%s\n--- end ---\n",
           static_cast<unsigned long>(timeoutMs), utf8(path).c_str(), fileExists(path) ? "file there" : "no file",
           text.c_str());
    return std::string();
}

// The message box (dialog class "#32770") captioned CAPTION whose text
// contains TEXT, or null.
inline HWND findMessageBox(const std::wstring& caption, const std::wstring& text)
{
    struct Search {
        const std::wstring* caption;
        const std::wstring* text;
        HWND found;
    } search = {&caption, &text, nullptr};
    EnumWindows(
        [](HWND top, LPARAM lp) -> BOOL {
            Search* s = reinterpret_cast<Search*>(lp);
            wchar_t cls[32] = {}, title[256] = {};
            GetClassNameW(top, cls, 32);
            GetWindowTextW(top, title, 256);
            if (wcscmp(cls, L"#32770") != 0 || *s->caption != title)
                return TRUE;
            EnumChildWindows(
                top,
                [](HWND child, LPARAM lp2) -> BOOL {
                    Search* s2 = reinterpret_cast<Search*>(lp2);
                    wchar_t body[512] = {};
                    GetWindowTextW(child, body, 512);
                    if (std::wstring(body).find(*s2->text) != std::wstring::npos)
                        s2->found = GetAncestor(child, GA_ROOT);
                    return s2->found == nullptr;
                },
                lp);
            return s->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Sends TARGET (a function or the manager) the console display state as the
// control handler passes it; the record is the handler's and spoilt once the
// call returns, so nothing may keep pointing at it.
template <class Target>
void sendDisplayState(Target& target, DWORD state)
{
    struct {
        POWERBROADCAST_SETTING setting;
        DWORD more;
    } data = {};
    data.setting.PowerSetting = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};
    data.setting.DataLength = sizeof(DWORD);
    memcpy(data.setting.Data, &state, sizeof state);
    target.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE, &data, nullptr);
    memset(&data, 0xEE, sizeof data);
}

// The characters a text takes in the customization tool's line, counted
// apart from the product's own count: a quote or backslash goes with a
// backslash before it.
inline size_t toolLineChars(const std::wstring& text)
{
    size_t n = 0;
    for (wchar_t c : text)
        n += c == L'"' || c == L'\\' ? 2 : 1;
    return n;
}

} // namespace kh_test
