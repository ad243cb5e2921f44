// Helpers of the library's tests: a debug log in a scratch folder, unique
// registry keys and mutex names, and memory a caller must not hand over.
#pragma once

#include "DebugLog.h"
#include "TestSupport.h"

#include <windows.h>

#include <string>

namespace rw_test {

// Switches the library's debug log on for this object's life, writing to
// "<scratch>\Fake.dll.log" with the given "Log.dbg" settings.
class ScratchLog {
public:
    explicit ScratchLog(int write = 0, int level = 0)
    {
        kh_test::writeFileBytes(m_dir.file(L"Log.dbg"), "[Debug]\r\nWrite=" + std::to_string(write) +
                                                           "\r\nLevel=" + std::to_string(level) + "\r\n");
        m_library = m_dir.file(L"Fake.dll");
        DebugLogOpenPath(m_library.c_str());
    }
    ~ScratchLog() { DebugLogClose(); }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    std::string text() const { return kh_test::readFileBytes(m_library + L".log"); }
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
    const kh_test::ScratchDir& dir() const { return m_dir; }

private:
    kh_test::ScratchDir m_dir{L"rwlog"};
    std::wstring m_library;
};

// A registry path below the local machine hive of this process alone.
inline std::wstring uniqueKeyPath(const wchar_t* tag)
{
    // The tick count moves only every 16 ms or so: a counter keeps keys of
    // back-to-back cases apart.
    static LONG counter = 0;
    return std::wstring(L"SOFTWARE\\WorkhavenTest\\") + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(InterlockedIncrement(&counter));
}

inline void deleteKeyPath(const std::wstring& path)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

inline bool readAddress(const std::wstring& path, DWORD* value)
{
    DWORD size = sizeof *value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Address", RRF_RT_REG_DWORD, nullptr, value, &size) ==
           ERROR_SUCCESS;
}

inline void writeAddress(const std::wstring& path, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, L"Address", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}

// Pages a caller might hand over by mistake: one never readable, one read-only.
class BadMemory {
public:
    BadMemory()
    {
        m_noAccess = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
        m_readOnly = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_readOnly, 4096, PAGE_READONLY, &old);
    }
    ~BadMemory()
    {
        VirtualFree(m_noAccess, 0, MEM_RELEASE);
        VirtualFree(m_readOnly, 0, MEM_RELEASE);
    }
    BadMemory(const BadMemory&) = delete;
    BadMemory& operator=(const BadMemory&) = delete;
    BYTE* noAccess() const { return m_noAccess; }
    BYTE* readOnly() const { return m_readOnly; }

private:
    BYTE* m_noAccess;
    BYTE* m_readOnly;
};

} // namespace rw_test
