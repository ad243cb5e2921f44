#include "AssignmentRules.h"

#include "QMReg.h"

#include <cwchar>

namespace AssignmentRules {

std::vector<FuncData*> listedFunctions(const CQMXml& model, DWORD wt)
{
    const std::wstring* lists[WT_COUNT] = {&model.m_normalFunctionIds, &model.m_winLogonFunctionIds,
                                           &model.m_fnFunctionIds};
    std::vector<FuncData*> out;
    if (wt >= WT_COUNT)
        return out;
    for (DWORD id : parseFunctionIds(*lists[wt]))
        if (FuncData* f = model.findFunction(id))
            out.push_back(f);
    return out;
}

std::set<DWORD> excludedFunctionIds(const std::wstring& ids)
{
    std::set<DWORD> out;
    for (const std::wstring& item : splitString(ids, L',')) {
        wchar_t* end = nullptr;
        long v = std::wcstol(item.c_str(), &end, 10);
        if (end != item.c_str())
            out.insert(static_cast<DWORD>(v));
    }
    return out;
}

bool securitySettingDecides(DWORD defaultNormalCode, DWORD setting, bool* programmable)
{
    if (defaultNormalCode != SECURITY_FUNCTION_CODE || (setting != 0 && setting != 1))
        return false;
    *programmable = setting == 1;
    return true;
}

bool isNightVisionFamily(const std::wstring& modelName)
{
    static const wchar_t* const family[] = {L"WSA1", L"WSA2", L"WSA3", L"WSA4", L"WSB1", L"WSB2",
                                            L"WSB3", L"WSB4", L"WSC1", L"WSC2", L"WSC3", L"WSC4"};
    for (const wchar_t* name : family)
        if (modelName == name)
            return true;
    return false;
}

bool nightVisionRuleApplies(const std::wstring& modelName)
{
    return isNightVisionFamily(modelName) && nightVisionSwitchDetected();
}

bool nightVisionSwitchDetected()
{
    DetectFunctionInfo nvis;
    copyFixedText(nvis.name, L"NvisSwitch");
    nvis.support = FALSE; // no result counts as no switch
    QMReg().readDetectFunctionInfo(nvis);
    return nvis.support != FALSE;
}

bool nightVisionFixes(DWORD defaultNormalCode)
{
    return defaultNormalCode == 0x10 || defaultNormalCode == 0x12 || defaultNormalCode == 0x13 ||
           defaultNormalCode == 0x14;
}

bool offers(const CQMXml& model, DWORD buttonId, DWORD wt, DWORD code)
{
    for (const FuncData* f : listedFunctions(model, wt)) {
        if (f->FunctionCode != code)
            continue;
        bool excluded = false;
        for (const std::unique_ptr<Style>& style : model.m_styles)
            if (style)
                for (const std::unique_ptr<ButtonStyle>& layout : style->ButtonStyles)
                    if (layout && layout->Id == buttonId && excludedFunctionIds(layout->ExcludeFunctionIds).count(f->Id))
                        excluded = true;
        if (!excluded)
            return true;
    }
    return false;
}

} // namespace AssignmentRules
