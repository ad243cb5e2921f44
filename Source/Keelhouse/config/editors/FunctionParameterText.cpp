/*
 * Converts AppParameter texts into what the function editors show, and converts choices back into
 * texts, without touching any control. The radio editors use radioChoicesOf, markedRadioChoice and
 * radioChoiceParameter together. The order of each list here is therefore the index that both the
 * marked radio and the written text follow. Code 0x1A keeps its choice in value 1 of a
 * comma-separated text rather than in the whole text.
 */
#include "FunctionParameterText.h"

#include "CSetHotKeyDlg.h"
#include "HvnFunctionInfoControlBase.h"
#include "QMRecords.h"

#include <cstdlib>
#include <cwchar>

const std::vector<std::wstring>& radioChoicesOf(DWORD code)
{
    // These are function-local statics, so the returned reference stays valid for the program's
    // life. Unknown codes get the empty list.
    static const std::vector<std::wstring> none;
    static const std::vector<std::wstring> browser = {L"Edge", L"IE"};
    static const std::vector<std::wstring> volume = {L"Up", L"Down", L"Mute"};
    static const std::vector<std::wstring> rotation = {L"90 Degrees", L"180 Degrees", L"270 Degrees"};
    static const std::vector<std::wstring> brightness = {L"Up", L"Down", L"Max", L"Min", L"On/Off"};
    static const std::vector<std::wstring> network = {L"Keep WiFi Only", L"Keep 3G/4G Only",
                                                      L"Turn Off All Connections"};
    static const std::vector<std::wstring> arrow = {L"Left", L"Right", L"Up", L"Down"};
    static const std::vector<std::wstring> touch = {L"Disable Touch Only", L"Disable Both Touch and Pen"};
    switch (code) {
    case 0x04:
        return browser;
    case 0x05:
        return volume;
    case 0x07:
        return rotation;
    case 0x0B:
    case 0x14:
        return brightness;
    case 0x0F:
    case 0x16:
        return network;
    case 0x11:
        return arrow;
    case 0x1A:
        return touch;
    default:
        return none;
    }
}

int markedRadioChoice(DWORD code, const std::wstring& appParameter)
{
    std::wstring value = appParameter;
    if (code == 0x1A) {
        // For example, "1,Disable Touch Only,0" gives the value "Disable Touch Only", which is
        // index 0.
        std::vector<std::wstring> values = splitString(appParameter, L',');
        if (values.size() < 2)
            return -1;
        value = values[1];
    }
    const std::vector<std::wstring>& choices = radioChoicesOf(code);
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == value)
            return static_cast<int>(i);
    return -1;
}

std::wstring radioChoiceParameter(DWORD code, size_t choice, const std::wstring& current)
{
    const std::vector<std::wstring>& choices = radioChoicesOf(code);
    if (choice >= choices.size())
        return current;
    if (code != 0x1A)
        return choices[choice];
    std::wstring text = current;
    // When modifyParameter refuses, TEXT is left as CURRENT.
    HvnFunctionInfoControlBase::modifyParameter(text, 1, choices[choice]);
    return text;
}

std::wstring hotKeyDisplayText(const std::wstring& appParameter)
{
    std::vector<std::wstring> values = splitString(appParameter, L',');
    if (values.size() != 7)
        return std::wstring();
    std::wstring text;
    // Values 0 to 3 each hold a modifier's key code or something else; _wtoi gives 0 for a
    // non-number, which matches no modifier. Value 4 is the key, named by hotKeyNameOfCode. Values
    // 5 and 6 are not read here.
    if (_wtoi(values[0].c_str()) == VK_CONTROL)
        text += L"Ctrl + ";
    if (_wtoi(values[1].c_str()) == VK_MENU)
        text += L"Alt + ";
    if (_wtoi(values[2].c_str()) == VK_SHIFT)
        text += L"Shift + ";
    if (_wtoi(values[3].c_str()) == VK_LWIN)
        text += L"Win + ";
    if (const wchar_t* name = hotKeyNameOfCode(_wtoi(values[4].c_str())))
        text += name;
    return text;
}

std::wstring scannerDisplayText(const std::wstring& appParameter)
{
    std::vector<std::wstring> values = splitString(appParameter, L',');
    // Missing values count as off and zero, so "0,0,1" gives Enable with a time of 0(s).
    bool longPress = values.size() >= 3 && _wtoi(values[2].c_str()) != 0;
    int seconds = values.size() >= 4 ? _wtoi(values[3].c_str()) : 0;
    if (!longPress)
        return L"Long Push as Security: Disable";
    wchar_t text[96] = {};
    swprintf(text, 96, L"Long Push as Security: Enable,  Long Push Time: %d(s)", seconds);
    return text;
}

bool isExecutablePath(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    size_t dot = path.find_last_of(L'.');
    // The dot must follow the last separator: "C:\a.b\run" fails, and "x.exe.txt" compares "txt".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return false;
    return _wcsicmp(path.c_str() + dot + 1, L"exe") == 0;
}
