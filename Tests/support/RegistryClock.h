// Last-write times of registry keys, for tests of what counts as stored
// after what. Header-only, like the other helpers.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kh_test {

// The last write of ROOT\KEY; zero when it cannot be opened.
inline FILETIME keyTime(HKEY root, const std::wstring& key)
{
    FILETIME t = {};
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &t);
        RegCloseKey(h);
    }
    return t;
}

// Until the clock has passed WRITTEN: a write after this is stamped later.
inline ::testing::AssertionResult clockPast(const FILETIME& written)
{
    ULONGLONG deadline = GetTickCount64() + 5000;
    for (FILETIME now = {}; GetSystemTimeAsFileTime(&now), CompareFileTime(&now, &written) <= 0; Sleep(1))
        if (GetTickCount64() > deadline)
            return ::testing::AssertionFailure() << "the clock did not pass a key's last write";
    return ::testing::AssertionSuccess();
}

// Until the clock has passed the last write of ROOT\KEY.
inline ::testing::AssertionResult clockPast(HKEY root, const std::wstring& key)
{
    ::testing::AssertionResult passed = clockPast(keyTime(root, key));
    if (!passed)
        passed << " (" << utf8(key) << ")";
    return passed;
}

// A key of the local-machine hive whose keys were last written ahead of the
// clock, as after the clock was set back: loaded as a hive (at
// HKLM\NAME) from a file of Wine's registry format, which keeps each key's
// time; nothing else can set a key's time under Wine. Unloaded at its end.
class HiveAheadOfClock {
public:
    struct Value {
        std::wstring name;
        std::wstring text; // REG_SZ, unless IS_NUMBER
        DWORD number;
        bool isNumber;
    };
    struct Key {
        std::wstring path; // under NAME
        std::vector<Value> values;
    };

    // AHEAD_MS: how far ahead of the clock every key was written.
    HiveAheadOfClock(const std::wstring& tag, const std::vector<Key>& keys, ULONGLONG aheadMs)
        : m_name(L"KhAhead_" + tag + L"_" + std::to_wstring(GetCurrentProcessId())),
          m_file(tempFile(m_name + L".reg"))
    {
        enable(L"SeRestorePrivilege");
        enable(L"SeBackupPrivilege");
        FILETIME now = {};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart += aheadMs * 10000ULL;
        m_time.dwLowDateTime = t.LowPart;
        m_time.dwHighDateTime = t.HighPart;
        std::string text = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\\\\" +
                           escaped(m_name) + "\n\n#arch=win64\n";
        char stamp[40] = {};
        snprintf(stamp, sizeof stamp, "#time=%llx\n", static_cast<unsigned long long>(t.QuadPart));
        for (const Key& k : keys) {
            text += "\n[" + escaped(k.path) + "] 0\n" + stamp;
            for (const Value& v : k.values) {
                char number[16] = {};
                snprintf(number, sizeof number, "%08lx", static_cast<unsigned long>(v.number));
                text += "\"" + escaped(v.name) + "\"=" +
                        (v.isNumber ? "dword:" + std::string(number) : "\"" + escaped(v.text) + "\"") + "\n";
            }
        }
        RegUnLoadKeyW(HKEY_LOCAL_MACHINE, m_name.c_str());
        loaded = writeFileBytes(m_file, text) && RegLoadKeyW(HKEY_LOCAL_MACHINE, m_name.c_str(), m_file.c_str()) ==
                                                     ERROR_SUCCESS;
    }
    ~HiveAheadOfClock()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_name.c_str());
        RegUnLoadKeyW(HKEY_LOCAL_MACHINE, m_name.c_str());
        DeleteFileW(m_file.c_str());
    }
    HiveAheadOfClock(const HiveAheadOfClock&) = delete;
    HiveAheadOfClock& operator=(const HiveAheadOfClock&) = delete;

    bool loaded = false;
    // The key's name under HKLM: what a test gives as its product key.
    const std::wstring& name() const { return m_name; }
    // When its keys were written.
    const FILETIME& written() const { return m_time; }

    static Value text(const wchar_t* name, const std::wstring& text) { return Value{name, text, 0, false}; }
    static Value number(const wchar_t* name, DWORD number) { return Value{name, std::wstring(), number, true}; }

private:
    static std::wstring tempFile(const std::wstring& name)
    {
        wchar_t tmp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, tmp);
        return std::wstring(tmp) + name;
    }
    // ASCII names and texts only, with '\\' and '"' escaped as the format wants.
    static std::string escaped(const std::wstring& text)
    {
        std::string out;
        for (wchar_t c : text) {
            if (c == L'\\' || c == L'"')
                out += '\\';
            out += static_cast<char>(c);
        }
        return out;
    }
    static void enable(const wchar_t* privilege)
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return;
        TOKEN_PRIVILEGES tp = {};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, privilege, &tp.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    std::wstring m_name;
    std::wstring m_file;
    FILETIME m_time = {};
};

} // namespace kh_test
