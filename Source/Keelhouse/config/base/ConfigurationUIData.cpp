/*
 * Picks the model's Style whose resolution matches the current screen and fills the three function
 * lists for it. A failed load leaves no Style and empty lists.
 */
#include "ConfigurationUIData.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "CQMXml.h"

#include <cwchar>

std::wstring formatScreenResolution(long width, long height)
{
    wchar_t text[48] = {};
    // Example: 1080 by 1920 gives "1920x1080". The zeroed buffer and the limit of 47 keep a
    // terminator at the end.
    _snwprintf(text, 47, L"%ldx%ld", width > height ? width : height, width > height ? height : width);
    return text;
}

void ConfigurationUIData::clear()
{
    DATA.configurationUI = nullptr;
    normalFunctions.clear();
    winlogonFunctions.clear();
    fnFunctions.clear();
}

bool ConfigurationUIData::load(const std::wstring& screenResolution)
{
    // Cleared first, so every false return leaves no Style and empty lists.
    clear();
    if (screenResolution.empty()) {
        gLog.log(L"ConfigurationUIData::load fail,  resolution is empty");
        return false;
    }
    CQMXml& model = CQMXml::getInstance();
    Style* chosen = nullptr;
    for (const auto& style : model.m_styles) {
        std::vector<std::wstring> parts = splitString(style->ScreenResolution, L'x');
        // Any style reached before a match whose resolution does not split into exactly two parts
        // ends the load with false.
        if (parts.size() != 2) {
            gLog.log(L"ConfigurationUIData::load configurationScreenResolution(%s) fail", style->ScreenResolution.c_str());
            return false;
        }
        long a = wcstol(parts[0].c_str(), nullptr, 10), b = wcstol(parts[1].c_str(), nullptr, 10);
        // Both sides are normalised the same way, so a style written "1080x1920" matches the text
        // "1920x1080". The first matching style wins.
        if (formatScreenResolution(a, b) == screenResolution) {
            chosen = style.get();
            break;
        }
    }
    if (!chosen) {
        gLog.log(L"ConfigurationUIData::load fail,  do not find resolution(%s) configuration", screenResolution.c_str());
        return false;
    }
    DATA.configurationUI = chosen;
    normalFunctions = AssignmentRules::listedFunctions(model, WT_NORMAL);
    winlogonFunctions = AssignmentRules::listedFunctions(model, WT_WINLOGON);
    fnFunctions = AssignmentRules::listedFunctions(model, WT_FN);
    return true;
}
