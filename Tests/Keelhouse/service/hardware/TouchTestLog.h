// The debug log of a test program, switched on into a scratch folder, read
// back as messages without their time prefix.
#pragma once

#include "CHVLog.h"
#include "TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace touch_test {

class DebugLog {
public:
    DebugLog() : m_dir(L"touchlog")
    {
        CHVLog::setSwitchForTest(1);
        gLog.init(LOG_FOLDER_GIVEN, L"debug.log", m_dir.path().c_str(), LOG_CAP_DEBUG);
    }

    // Messages written since the last mark.
    std::vector<std::wstring> since()
    {
        std::vector<std::wstring> all = messages();
        return std::vector<std::wstring>(all.begin() + std::min(m_mark, all.size()), all.end());
    }

    void mark() { m_mark = messages().size(); }

    bool has(const std::wstring& message)
    {
        std::vector<std::wstring> s = since();
        return std::find(s.begin(), s.end(), message) != s.end();
    }

    // A message that starts with PREFIX.
    bool hasPrefix(const std::wstring& prefix)
    {
        for (const std::wstring& m : since())
            if (m.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

private:
    std::vector<std::wstring> messages()
    {
        std::vector<std::wstring> out;
        std::wstring text = kh_test::readUtf16File(m_dir.file(L"debug.log"));
        size_t pos = 0;
        for (size_t end; (end = text.find(L"\r\n", pos)) != std::wstring::npos; pos = end + 2)
            out.push_back(end - pos >= 25 ? text.substr(pos + 25, end - pos - 25) : std::wstring());
        return out;
    }

    kh_test::ScratchDir m_dir;
    size_t m_mark = 0;
};

} // namespace touch_test
