// A scratch folder holding copies of tool stand-ins, so that their settings,
// tables and call records belong to one test.
#pragma once

#include "TestSupport.h"
#include "ToolRecord.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace touch_test {

// Desktop names come back in the case their creator gave them.
inline std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

class ToolFolder {
public:
    explicit ToolFolder(std::initializer_list<const wchar_t*> programs) : m_dir(L"tools")
    {
        for (const wchar_t* p : programs)
            CopyFileW((kh_test::binDir() + L"\\" + p).c_str(), m_dir.file(p).c_str(), FALSE);
    }

    const std::wstring& path() const { return m_dir.path(); }
    std::wstring file(const std::wstring& name) const { return m_dir.file(name); }

    void write(const std::wstring& name, const std::string& text) { kh_test::writeFileBytes(file(name), text); }

    std::vector<std::map<std::string, std::string>> calls(const std::wstring& tool) const
    {
        return toolrecord::readCalls(file(tool + L".calls.txt"));
    }

private:
    kh_test::ScratchDir m_dir;
};

} // namespace touch_test
