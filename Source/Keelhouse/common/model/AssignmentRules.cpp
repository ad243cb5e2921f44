/*
 * Decides which functions a button may hold, working only from a loaded CQMXml model and the
 * Security setting and night-vision flag the caller passes. listedFunctions, excludedFunctionIds
 * and excludedInAnyLayout feed offers, which says whether a function code is available for a
 * button in one work environment, while userMayProgram gates the button as a whole. judge chains
 * these checks into a Verdict for a stored record; defaultRunsThere and takenWhenLoaded apply
 * lighter versions to defaults and to loading. No state is kept between calls;
 * nightVisionSwitchDetected reads the registry through QMReg each time.
 */
#include "AssignmentRules.h"

#include "CustomizeCommand.h"
#include "QMReg.h"

#include <cstdio>
#include <cwchar>

namespace AssignmentRules {

std::vector<FuncData*> listedFunctions(const CQMXml& model, DWORD wt)
{
    // Indexed by work environment, so the order must stay WT_NORMAL, WT_WINLOGON, WT_FN, the slots
    // CQMXml::parseFunction fills.
    const std::wstring* lists[WT_COUNT] = {&model.m_normalFunctionIds, &model.m_winLogonFunctionIds,
                                           &model.m_fnFunctionIds};
    std::vector<FuncData*> out;
    // An environment past the table yields an empty list, so offers answers false instead of
    // indexing out of range.
    if (wt >= WT_COUNT)
        return out;
    // An Id that names no function record of the model is dropped, so it offers nothing.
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
        // wcstol skips leading blanks and stops at the first non-digit: "3", " 7" and "12a" give
        // 3, 7 and 12, and "x" is skipped because END stays at its start; "-1" wraps to 4294967295
        // in the cast.
        long v = std::wcstol(item.c_str(), &end, 10);
        if (end != item.c_str())
            out.insert(static_cast<DWORD>(v));
    }
    return out;
}

bool securitySettingDecides(DWORD defaultNormalCode, DWORD setting, bool* programmable)
{
    // Any other setting, or any button whose Normal default is not the Security code, leaves the
    // answer to the layouts; PROGRAMMABLE is written only when true is returned.
    if (defaultNormalCode != SECURITY_FUNCTION_CODE || (setting != 0 && setting != 1))
        return false;
    *programmable = setting == 1;
    return true;
}

bool isNightVisionFamily(const std::wstring& modelName)
{
    static const wchar_t* const family[] = {L"WSA1", L"WSA2", L"WSA3", L"WSA4", L"WSB1", L"WSB2",
                                            L"WSB3", L"WSB4", L"WSC1", L"WSC2", L"WSC3", L"WSC4"};
    // Exact, case-sensitive comparison: "wsa1" is not in the family.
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
    // Preset so that a read that fails or leaves the field alone counts as no switch.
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
    // Several listed records may share CODE; one that no layout excludes is enough.
    for (const FuncData* f : listedFunctions(model, wt)) {
        if (f->FunctionCode != code)
            continue;
        if (!excludedFunctionIds(excludedInAnyLayout(model, buttonId, L"")).count(f->Id))
            return true;
    }
    return false;
}

bool sameRecord(const FuncData& a, const FuncData& b)
{
    return a.Name == b.Name && sameAssignment(a, b);
}

bool sameAssignment(const FuncData& a, const FuncData& b)
{
    // Name and Id are not compared: differently named records with the same code, program and
    // parameter make the same press.
    return a.FunctionCode == b.FunctionCode && a.AppPath == b.AppPath && a.AppParameter == b.AppParameter;
}

bool userMayProgram(const CQMXml& model, const ButtonRecords& button, DWORD securitySetting, bool nightVision)
{
    DWORD normalCode = button.defaults[WT_NORMAL].FunctionCode;
    bool programmable = false;
    // The Security setting outranks both the night-vision rule and the layouts, and both rest on
    // the Normal default, not the current record.
    if (securitySettingDecides(normalCode, securitySetting, &programmable))
        return programmable;
    if (nightVision && nightVisionFixes(normalCode))
        return false;
    return programmableInEveryLayout(model, button.id);
}

namespace {

template <class Visit>
void forEachLayoutOf(const CQMXml& model, DWORD buttonId, Visit visit)
{
    for (const std::unique_ptr<Style>& style : model.m_styles)
        if (style)
            for (const std::unique_ptr<ButtonStyle>& layout : style->ButtonStyles)
                if (layout && layout->Id == buttonId)
                    visit(*layout);
}

} // namespace

bool programmableInEveryLayout(const CQMXml& model, DWORD buttonId)
{
    // Starts true, so a button no layout lists counts as programmable; one layout with Programable
    // 0 makes it false.
    bool programmable = true;
    forEachLayoutOf(model, buttonId, [&](const ButtonStyle& layout) { programmable &= layout.Programable != 0; });
    return programmable;
}

std::wstring excludedInAnyLayout(const CQMXml& model, DWORD buttonId, const std::wstring& own)
{
    // Example: OWN "5" with layouts "5", "7,8" and "" gives "5,7,8". A layout is skipped only when
    // its whole text equals OWN; repeated Ids are harmless once excludedFunctionIds puts them in a
    // set.
    std::wstring all = own;
    forEachLayoutOf(model, buttonId, [&](const ButtonStyle& layout) {
        if (!layout.ExcludeFunctionIds.empty() && layout.ExcludeFunctionIds != own)
            all += (all.empty() ? L"" : L",") + layout.ExcludeFunctionIds;
    });
    return all;
}

bool isFnsOwnRecord(const CQMXml& model, const FuncData& f)
{
    // Needs the Fn code, an empty program and parameter, and a Fn record of the model with the
    // same Name.
    if (f.FunctionCode != FN_FUNCTION_CODE || !f.AppPath.empty() || !f.AppParameter.empty())
        return false;
    for (const std::unique_ptr<FuncData>& fn : model.m_functions)
        if (fn && fn->FunctionCode == FN_FUNCTION_CODE && fn->Name == f.Name)
            return true;
    return false;
}

bool commandFits(const FuncData& f, std::wstring* why)
{
    if (f.FunctionCode != CustomizeCommand::FUNCTION_CODE || CustomizeCommand::fits(f.AppPath, f.AppParameter))
        return true;
    wchar_t text[160] = {};
    // The buffer is zeroed and at most 159 characters are written, so the text stays terminated
    // even when cut.
    _snwprintf(text, 159,
               L"its program and parameter take %u characters of the customization tool's command, at most %u fit",
               static_cast<unsigned>(CustomizeCommand::valueChars(f.AppPath, f.AppParameter)),
               static_cast<unsigned>(CustomizeCommand::maxValueChars()));
    *why = text;
    return false;
}

namespace {

// True, with WHY said, when no function of CODE is offered for the button in WT.
bool notOffered(const CQMXml& model, DWORD buttonId, DWORD wt, DWORD code, std::wstring* why)
{
    if (offers(model, buttonId, wt, code))
        return false;
    wchar_t text[96] = {};
    _snwprintf(text, 95, L"FunctionCode:0x%04x is not offered for this button there", code);
    *why = text;
    return true;
}

} // namespace

Verdict judge(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f, DWORD securitySetting,
              bool nightVision, std::wstring* why)
{
    // The command check runs first, so an over-long command is Refused even on a button that is
    // not programmable.
    if (!commandFits(f, why))
        return Verdict::Refused;
    if (!userMayProgram(model, button, securitySetting, nightVision)) {
        *why = L"the button is not programmable";
        return Verdict::NotProgrammable;
    }
    if (wt >= WT_COUNT)
        return Verdict::Refused;
    const FuncData& current = button.current[wt];
    // A current record with FunctionCode 0 holds nothing, so matching it is no repeat.
    if (current.FunctionCode != 0 && sameAssignment(f, current))
        return Verdict::Taken;
    // Reads the current Normal and Winlogon records, which the pass has already judged before
    // reaching Fn.
    if (wt == WT_FN && isFnsOwnRecord(model, f) &&
        (button.current[WT_NORMAL].FunctionCode == FN_FUNCTION_CODE ||
         button.current[WT_WINLOGON].FunctionCode == FN_FUNCTION_CODE))
        return Verdict::Taken;
    return notOffered(model, button.id, wt, f.FunctionCode, why) ? Verdict::Refused : Verdict::Taken;
}

bool defaultRunsThere(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f,
                      std::wstring* why)
{
    // No programmability check: a default is not a user's choice, so only the command length and
    // the offer count, and the Fn pairing below reads the defaults.
    if (wt >= WT_COUNT || !commandFits(f, why))
        return false;
    if (wt == WT_FN && isFnsOwnRecord(model, f) &&
        (button.defaults[WT_NORMAL].FunctionCode == FN_FUNCTION_CODE ||
         button.defaults[WT_WINLOGON].FunctionCode == FN_FUNCTION_CODE))
        return true;
    return !notOffered(model, button.id, wt, f.FunctionCode, why);
}

bool takenWhenLoaded(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f,
                     DWORD securitySetting, bool nightVision, std::wstring* why)
{
    // The button's own default passes with no check at all, not even commandFits.
    if (wt < WT_COUNT && sameAssignment(f, button.defaults[wt]))
        return true;
    return judge(model, button, wt, f, securitySetting, nightVision, why) == Verdict::Taken;
}

namespace {

bool startsTheRecordsProgram(DWORD code)
{
    switch (code) {
    case 0x02: // hands its program to the customization tool
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x0E:
    case 0x11:
    case 0x14:
    case 0x1A:
        return true;
    default:
        return false;
    }
}

// The parameter reaches the program only as fixed words and numbers that
// the function composes; otherwise the program receives the text itself.
bool parameterOnlyPicksAWord(DWORD code, const std::wstring& parameter)
{
    switch (code) {
    case 0x05:
    case 0x07:
    case 0x0B:
    case 0x14:
    case 0x1A:
        return true;
    case 0x04:
        // Only these exact, case-sensitive words pass; any other 0x04 parameter counts as text the
        // program receives.
        return parameter == L"Edge" || parameter == L"IE";
    case 0x11:
        return parameter == L"Left" || parameter == L"Up" || parameter == L"Right" || parameter == L"Down";
    default:
        return false;
    }
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

bool givesAProgram(const CQMXml& model, const FuncData& record)
{
    if (!startsTheRecordsProgram(record.FunctionCode) || record.AppPath.empty())
        return false;
    // When the parameter only picks a word, a matching program alone makes the pair the file's
    // own; paths compare without case, parameters exactly.
    bool anyWord = parameterOnlyPicksAWord(record.FunctionCode, record.AppParameter);
    auto filesOwn = [&](const std::wstring& path, const std::wstring& parameter) {
        return sameIgnoringCase(path, record.AppPath) && (anyWord || parameter == record.AppParameter);
    };
    // The file's pairs: its function records, and each default configuration
    // as the device builds it (the function's texts where it gives none).
    for (const std::unique_ptr<FuncData>& f : model.m_functions)
        if (f && f->FunctionCode == record.FunctionCode && filesOwn(f->AppPath, f->AppParameter))
            return false;
    for (const std::unique_ptr<DeviceButton>& b : model.m_deviceButtons) {
        if (!b)
            continue;
        for (const DefaultConfiguration& dc : b->DefaultConfigurations) {
            const FuncData* f = model.findFunction(dc.FunctionId);
            // A default whose FunctionId names no record is skipped; its empty texts fall back to
            // the function's own.
            if (f != nullptr && f->FunctionCode == record.FunctionCode &&
                filesOwn(dc.AppPath.empty() ? f->AppPath : dc.AppPath,
                         dc.AppParameter.empty() ? f->AppParameter : dc.AppParameter))
                return false;
        }
    }
    // Reached only when no record and no default of the file pairs this program with this code.
    return true;
}

} // namespace AssignmentRules
