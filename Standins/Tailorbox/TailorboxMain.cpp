// Stand-in for the customization tool: takes its command line
//   "apppath":"<path>","appparameter":"<parameter>"
// where a quote or backslash inside a value comes as \" or \\, and records the
// two values as it read them. Exit code 0, or 2 when the line is malformed.
#include "ToolRecord.h"

namespace {

// Reads "KEY":"value" at POS; advances POS past it.
bool readField(const std::wstring& text, size_t& pos, const std::wstring& key, std::wstring& value)
{
    std::wstring head = L"\"" + key + L"\":\"";
    if (text.compare(pos, head.size(), head) != 0)
        return false;
    pos += head.size();
    value.clear();
    while (pos < text.size()) {
        wchar_t c = text[pos++];
        if (c == L'"')
            return true;
        if (c == L'\\') {
            if (pos >= text.size() || (text[pos] != L'"' && text[pos] != L'\\'))
                return false;
            c = text[pos++];
        }
        value.push_back(c);
    }
    return false;
}

} // namespace

int wmain()
{
    toolrecord::Tool tool(L"Tailorbox");
    std::wstring text = toolrecord::Tool::parameters();
    std::wstring appPath, appParameter;
    size_t pos = 0;
    bool ok = readField(text, pos, L"apppath", appPath) && pos < text.size() && text[pos++] == L',' &&
              readField(text, pos, L"appparameter", appParameter) && pos == text.size();
    if (ok)
        tool.record({{"apppath", toolrecord::toUtf8(appPath)}, {"appparameter", toolrecord::toUtf8(appParameter)}});
    else
        tool.record({{"error", "malformed command line"}});
    tool.holdIfAsked();
    return ok ? 0 : 2;
}
