// Shared by the tool stand-ins and the tests that read what they did.
//
// A stand-in keeps its files beside its program, so that a test points the
// service at a scratch copy of it and has it to itself (the service starts
// tools with an environment of its own making, so variables do not reach them):
//   <Tool>.calls.txt     one record per call, appended: "key=value" lines, then "--"
//   <Tool>.settings.txt  "key=value" lines the test writes; "hang=1" keeps the
//                        tool running until the line is gone
// Values are UTF-8 with backslash, CR and LF written as \\, \r and \n.
#pragma once

#include <windows.h>

#include "TestSupport.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace toolrecord {

typedef std::vector<std::pair<std::string, std::string>> Fields;

inline std::string toUtf8(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

inline std::wstring fromUtf8(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

inline std::string escape(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string unescape(const std::string& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

inline std::string readFile(const std::wstring& path)
{
    return kh_test::readFileBytes(path);
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
        pos = end + 1;
    }
    return out;
}

// "key=value" lines of a file; later lines win.
inline std::map<std::string, std::string> readSettings(const std::wstring& path)
{
    std::map<std::string, std::string> out;
    for (const std::string& l : lines(readFile(path))) {
        size_t eq = l.find('=');
        if (eq != std::string::npos)
            out[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return out;
}

// The records of a calls file, oldest first, values unescaped.
inline std::vector<std::map<std::string, std::string>> readCalls(const std::wstring& path)
{
    std::vector<std::map<std::string, std::string>> calls;
    std::map<std::string, std::string> current;
    for (const std::string& l : lines(readFile(path))) {
        if (l == "--") {
            calls.push_back(current);
            current.clear();
            continue;
        }
        size_t eq = l.find('=');
        if (eq != std::string::npos)
            current[l.substr(0, eq)] = unescape(l.substr(eq + 1));
    }
    return calls;
}

// The stand-in's side.
class Tool {
public:
    explicit Tool(const std::wstring& name) : m_name(name)
    {
        wchar_t path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p(path, n < MAX_PATH ? n : 0);
        m_folder = p.substr(0, p.find_last_of(L'\\'));
    }

    std::wstring file(const std::wstring& suffix) const { return m_folder + L"\\" + m_name + suffix; }

    std::map<std::string, std::string> settings() const { return readSettings(file(L".settings.txt")); }

    // The command line without this program's own name, when it starts with
    // it: started with an application name, a tool sees its parameters alone.
    static std::wstring parameters()
    {
        std::wstring cmd = GetCommandLineW();
        size_t end;
        std::wstring first;
        if (!cmd.empty() && cmd[0] == L'"') {
            end = cmd.find(L'"', 1);
            first = cmd.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
            end = end == std::wstring::npos ? cmd.size() : end + 1;
        } else {
            end = cmd.find_first_of(L" \t");
            if (end == std::wstring::npos)
                end = cmd.size();
            first = cmd.substr(0, end);
        }
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring selfPath(self);
        std::wstring selfName = selfPath.substr(selfPath.find_last_of(L'\\') + 1);
        std::wstring firstName = first.substr(first.find_last_of(L"\\/") == std::wstring::npos
                                                  ? 0
                                                  : first.find_last_of(L"\\/") + 1);
        std::wstring selfBase = selfName.substr(0, selfName.rfind(L'.'));
        if (lstrcmpiW(firstName.c_str(), selfName.c_str()) != 0 && lstrcmpiW(firstName.c_str(), selfBase.c_str()) != 0)
            return cmd;
        size_t rest = cmd.find_first_not_of(L" \t", end);
        return rest == std::wstring::npos ? std::wstring() : cmd.substr(rest);
    }

    // "WinSta0\Default" or "WinSta0\Winlogon" as this process sees it.
    static std::wstring desktop()
    {
        wchar_t station[256] = {}, desk[256] = {};
        DWORD n = 0;
        GetUserObjectInformationW(GetProcessWindowStation(), UOI_NAME, station, sizeof station - 2, &n);
        GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desk, sizeof desk - 2, &n);
        return std::wstring(station) + L"\\" + desk;
    }

    // Appends one call: its command line, parameters and desktop, then FIELDS.
    bool record(const Fields& fields) const
    {
        std::string text = "cmdline=" + escape(toUtf8(GetCommandLineW())) + "\r\n";
        text += "params=" + escape(toUtf8(parameters())) + "\r\n";
        text += "desktop=" + escape(toUtf8(desktop())) + "\r\n";
        for (const auto& f : fields)
            text += f.first + "=" + escape(f.second) + "\r\n";
        text += "--\r\n";
        for (int attempt = 0; attempt < 100; ++attempt) {
            HANDLE h = CreateFileW(file(L".calls.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD put = 0;
                BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
                CloseHandle(h);
                return ok && put == text.size();
            }
            Sleep(20);
        }
        return false;
    }

    // Keeps running while the settings say "hang=1".
    void holdIfAsked() const
    {
        while (settings()["hang"] == "1")
            Sleep(50);
    }

private:
    std::wstring m_name;
    std::wstring m_folder;
};

} // namespace toolrecord
