// The command line that the customization function (0x02) hands its tool:
// built here for the service and measured here for the configuration
// program, so that the screen stores only what a press can run.
#pragma once

#include <string>

namespace CustomizeCommand {

const unsigned long FUNCTION_CODE = 0x02;

// The tool reads a line of at most this many characters.
const size_t MAX_COMMAND = 1023;

// "apppath":"<path>","appparameter":"<parameter>", a \ or " inside a value
// escaped with a backslash.
std::wstring build(const std::wstring& appPath, const std::wstring& appParameter);

// The characters that APP_PATH and APP_PARAMETER take in the command, each
// quote or backslash counted twice.
size_t valueChars(const std::wstring& appPath, const std::wstring& appParameter);

// The most characters the two values may take together: MAX_COMMAND less
// the fixed text around them.
size_t maxValueChars();

// Whether the command of the two fits the tool's line.
bool fits(const std::wstring& appPath, const std::wstring& appParameter);

} // namespace CustomizeCommand
