// Helpers of the registry store and device model tests: a private product
// key per test program and the debug log's lines written since a mark.
#pragma once

#include "CHVLog.h"
#include "QMReg.h"
#include "Race.h"
#include "TestSupport.h"

#include <windows.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

// Names a store read's result in a failing check.
inline void PrintTo(RecordRead r, std::ostream* os)
{
    static const char* const names[] = {"Whole", "ValueMissing", "Changing", "NotRead"};
    *os << names[static_cast<int>(r)];
}

namespace kh_model_test {

// The debug log of this test program, switched on into a scratch folder once.
inline const std::wstring& logPath()
{
    static kh_test::ScratchDir* dir = nullptr;
    static std::wstring path;
    if (dir == nullptr) {
        dir = new kh_test::ScratchDir(L"modellog");
        CHVLog::setSwitchForTest(1);
        gLog.init(LOG_FOLDER_GIVEN, L"model.log", dir->path().c_str(), LOG_CAP_DEBUG);
        path = dir->file(L"model.log");
    }
    return path;
}

inline std::vector<std::wstring> allLogLines()
{
    std::vector<std::wstring> out;
    std::wstring text = kh_test::readUtf16File(logPath());
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(L"\r\n", pos);
        if (end == std::wstring::npos)
            break;
        std::wstring line = text.substr(pos, end - pos);
        out.push_back(line.size() >= 25 ? line.substr(25) : line); // drop the time prefix
        pos = end + 2;
    }
    return out;
}

// Lines logged after construction.
class LogMark {
public:
    LogMark() : m_start(allLogLines().size()) {}
    std::vector<std::wstring> lines() const
    {
        std::vector<std::wstring> all = allLogLines();
        return std::vector<std::wstring>(all.begin() + static_cast<long>(std::min(m_start, all.size())), all.end());
    }
    bool has(const std::wstring& line) const
    {
        for (const std::wstring& l : lines())
            if (l == line)
                return true;
        return false;
    }
    bool hasPrefix(const std::wstring& prefix) const
    {
        for (const std::wstring& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

private:
    size_t m_start;
};

// Moves QMReg to "Software\KhTest\<tag>_<pid>" and removes that key from
// both hives when done.
class TestProductKey {
public:
    explicit TestProductKey(const std::wstring& tag)
    {
        logPath();
        m_key = L"Software\\KhTest\\" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
        remove();
        QMReg::setProductKeyForTest(m_key.c_str());
    }
    ~TestProductKey()
    {
        remove();
        QMReg::setProductKeyForTest(nullptr);
    }
    TestProductKey(const TestProductKey&) = delete;
    TestProductKey& operator=(const TestProductKey&) = delete;
    const std::wstring& key() const { return m_key; }

private:
    void remove()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str());
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), KEY_WOW64_64KEY, 0);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
        RegDeleteKeyExW(HKEY_CURRENT_USER, m_key.c_str(), KEY_WOW64_64KEY, 0);
    }
    std::wstring m_key;
};

// Raw registry access that does not go through QMReg.
inline bool rawSetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text)
{
    return RegSetKeyValueW(root, key.c_str(), name, REG_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

inline bool rawSet(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    return RegSetKeyValueW(root, key.c_str(), name, type, data, bytes) == ERROR_SUCCESS;
}

inline bool rawValueExists(HKEY root, const std::wstring& key, const wchar_t* name)
{
    return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

inline std::wstring rawText(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t buf[1024] = {};
    DWORD bytes = sizeof buf;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &bytes) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buf;
}

inline bool rawKeyExists(HKEY root, const std::wstring& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// What a reader racing a writer of two records took: every record it took
// must be one of the two whole, never parts of both.
struct RecordReads {
    int taken = 0;
    int mixed = 0;
    std::wstring example;

    void count(const FuncData& got, const FuncData (&records)[2])
    {
        ++taken;
        for (const FuncData& r : records)
            if (got.Name == r.Name && got.FunctionCode == r.FunctionCode && got.AppPath == r.AppPath &&
                got.AppParameter == r.AppParameter)
                return;
        ++mixed;
        example = got.Name + L"|" + std::to_wstring(got.FunctionCode) + L"|" + got.AppPath + L"|" + got.AppParameter;
    }

    // Reads with READ (a store read into its FuncData) beside a writer of
    // RECORDS that counts its stores in ROUNDS, until the writer has stored
    // often while reads ran, many reads had a store fall in them and one
    // found the record left alone (in the writer's pauses, if no sooner).
    template <class Read>
    ::testing::AssertionResult race(const std::atomic<long>& rounds, const FuncData (&records)[2], Read read)
    {
        long roundsAtStart = 0, straddled = 0;
        kh_test::Race race({{"the writer's rounds while the record was read",
                             [&] { return rounds.load() - roundsAtStart; }, 21},
                            {"reads a store fell in", [&] { return straddled; }, 21},
                            {"reads that took the record whole", [&] { return long(taken); }, 1}});
        if (!race.waitFor([&] { return rounds.load() > 0; }))
            return ::testing::AssertionFailure() << "waited a minute for the writer's first store";
        roundsAtStart = rounds.load();
        return race.run([&] {
            FuncData got;
            long before = rounds.load();
            RecordRead result = read(got);
            straddled += rounds.load() != before;
            if (result == RecordRead::Whole) // else not taken: missing, part written or changing
                count(got, records);
            return true;
        });
    }
};

} // namespace kh_model_test
