// The AppParameter texts that the parameter editors write and read, apart
// from their controls: the choices of each radio editor, which choice a
// stored text marks, and the panel texts of the hot-key and scanner editors.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The choices of the radio editor of CODE, in the order shown; empty for a
// code without a radio editor.
const std::vector<std::wstring>& radioChoicesOf(DWORD code);

// The index of the choice that APP_PARAMETER marks for CODE, or -1: the text
// itself, compared exactly; for 0x1A its value 1.
int markedRadioChoice(DWORD code, const std::wstring& appParameter);

// The AppParameter that choosing CHOICE (an index into the choices) writes,
// given the current text: the choice itself; for 0x1A the current text with
// its value 1 replaced (unchanged when it has no value 1).
std::wstring radioChoiceParameter(DWORD code, size_t choice, const std::wstring& current);

// "Ctrl + Alt + Delete" for "17,18,0,0,46,1,0"; empty unless seven values.
std::wstring hotKeyDisplayText(const std::wstring& appParameter);

// "Long Push as Security: Enable,  Long Push Time: 5(s)" or "... Disable".
std::wstring scannerDisplayText(const std::wstring& appParameter);

// True when PATH names a file whose extension is "exe" in any letter case.
bool isExecutablePath(const std::wstring& path);
