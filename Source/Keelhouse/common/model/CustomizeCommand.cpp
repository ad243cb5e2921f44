#include "CustomizeCommand.h"

namespace CustomizeCommand {

namespace {

const wchar_t kHead[] = L"\"apppath\":\"";
const wchar_t kMiddle[] = L"\",\"appparameter\":\"";
const wchar_t kTail[] = L"\"";
const size_t kFixedChars = (sizeof kHead + sizeof kMiddle + sizeof kTail) / sizeof(wchar_t) - 3;

bool escaped(wchar_t c)
{
    return c == L'"' || c == L'\\';
}

// The tool reads \" and \\ inside a value; a raw quote would end the value
// early and let the rest of the text pose as further fields.
void appendEscaped(std::wstring& out, const std::wstring& value)
{
    for (wchar_t c : value) {
        if (escaped(c))
            out.push_back(L'\\');
        out.push_back(c);
    }
}

size_t escapedChars(const std::wstring& value)
{
    size_t n = value.size();
    for (wchar_t c : value)
        if (escaped(c))
            ++n;
    return n;
}

} // namespace

std::wstring build(const std::wstring& appPath, const std::wstring& appParameter)
{
    std::wstring command;
    command.reserve(kFixedChars + valueChars(appPath, appParameter));
    command += kHead;
    appendEscaped(command, appPath);
    command += kMiddle;
    appendEscaped(command, appParameter);
    command += kTail;
    return command;
}

size_t valueChars(const std::wstring& appPath, const std::wstring& appParameter)
{
    return escapedChars(appPath) + escapedChars(appParameter);
}

size_t maxValueChars()
{
    return MAX_COMMAND - kFixedChars;
}

bool fits(const std::wstring& appPath, const std::wstring& appParameter)
{
    return valueChars(appPath, appParameter) <= maxValueChars();
}

} // namespace CustomizeCommand
