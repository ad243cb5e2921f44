/*
 * Edits the loaded model in place from the registry's detection results, one optional function at
 * a time. For each unsupported function, default configurations that use it get a replacement
 * function taken from their own parameter text, or, for the network switch, the buttons using it
 * are deleted along with their button styles. The function's ids are then dropped from the three
 * environment id lists. Empty default paths and parameters are filled from the function records
 * first, because the replacement id is read from AppParameter.
 */
#include "SmartChangeQmXmlData.h"

#include "CHVLog.h"
#include "QMReg.h"

#include <algorithm>
#include <cwchar>

namespace {

const DWORD kScannerCode = 0x0D;
const DWORD kNvisSwitchCode = 0x12;
const DWORD kSmartNetworkSwitchCode = 0x16;
const DWORD kEETIPCAPTouchCode = 0x1A;

bool isSupported(QMReg& reg, const wchar_t* name)
{
    DetectFunctionInfo info;
    copyFixedText(info.name, name);
    info.support = FALSE; // a missing key or value counts as not supported
    reg.readDetectFunctionInfo(info);
    return info.support != FALSE;
}

} // namespace

// Default and replacement steps must follow the fill step: a configuration left with an empty
// AppParameter yields no replacement id.
void SmartChangeQmXmlData::adjustForDetectedFunctions()
{
    QMReg reg;
    fillEmptyDefaultAppPathAndParameter();
    if (!isSupported(reg, L"Scanner")) {
        ifNotSupportFunctionChangeButtonDefaultConfiguration(kScannerCode);
        noSupportRemoveFromFunctionIds(kScannerCode);
    }
    if (!isSupported(reg, L"NvisSwitch")) {
        ifNotSupportFunctionChangeButtonDefaultConfiguration(kNvisSwitchCode);
        noSupportRemoveFromFunctionIds(kNvisSwitchCode);
    }
    if (!isSupported(reg, L"NetworkSwitch")) {
        ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration();
        noSupportRemoveFromFunctionIds(kSmartNetworkSwitchCode);
    }
    if (!isSupported(reg, L"EETIPCAPTouch")) {
        ifNotSupportFunctionChangeButtonDefaultConfiguration(kEETIPCAPTouchCode);
        noSupportRemoveFromFunctionIds(kEETIPCAPTouchCode);
    }
}

void SmartChangeQmXmlData::fillEmptyDefaultAppPathAndParameter()
{
    for (auto& button : m_model->m_deviceButtons)
        for (DefaultConfiguration& c : button->DefaultConfigurations) {
            // A configuration with both values set is left as stored; a function id without a
            // record leaves both empty.
            if (!c.AppPath.empty() && !c.AppParameter.empty())
                continue;
            const FuncData* f = m_model->findFunction(c.FunctionId);
            if (f == nullptr)
                continue;
            if (c.AppPath.empty())
                c.AppPath = f->AppPath;
            if (c.AppParameter.empty())
                c.AppParameter = f->AppParameter;
        }
}

int SmartChangeQmXmlData::getReplacementFunctionId(DWORD functionCode, const std::wstring& appParameter)
{
    // The Scanner's replacement is the second comma piece, NvisSwitch's and EETIPCAPTouch's the
    // first: "3,27" gives 27 for the Scanner and 3 for the others; other codes or too few pieces
    // give -1.
    std::vector<std::wstring> pieces = splitString(appParameter, L',');
    if (functionCode == kScannerCode && pieces.size() >= 2)
        return static_cast<int>(wcstol(pieces[1].c_str(), nullptr, 10));
    if ((functionCode == kNvisSwitchCode || functionCode == kEETIPCAPTouchCode) && !pieces.empty())
        return static_cast<int>(wcstol(pieces[0].c_str(), nullptr, 10));
    return -1;
}

bool SmartChangeQmXmlData::usesCode(const DefaultConfiguration& configuration, DWORD functionCode) const
{
    const FuncData* f = m_model->findFunction(configuration.FunctionId);
    return f != nullptr && f->FunctionCode == functionCode;
}

void SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration(DWORD functionCode)
{
    gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration enter functionCode=0x%04x",
             functionCode);
    static const wchar_t* const changed[WT_COUNT] = {
        L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration button "
        L"NormalDefaultConfiguration change to FunctionId=%d AppPath=%s AppParameter=%s",
        L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration button "
        L"WinlogonDefaultConfiguration change to FunctionId=%d AppPath=%s AppParameter=%s",
        L"SmartChangeQmXmlData::ifNotSupportFunctionChangeButtonDefaultConfiguration button "
        L"FnDefaultConfiguration change to FunctionId=%d AppPath=%s AppParameter=%s"};
    for (auto& button : m_model->m_deviceButtons)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            DefaultConfiguration& c = button->DefaultConfigurations[wt];
            if (!usesCode(c, functionCode))
                continue;
            int replacement = getReplacementFunctionId(functionCode, c.AppParameter);
            // Zero, negative or unparsable pieces (wcstol gives 0) leave the configuration
            // unchanged.
            if (replacement < 1)
                continue;
            c.FunctionId = static_cast<DWORD>(replacement);
            // Without a record for the replacement id only FunctionId changes; path and parameter
            // stay those of the unsupported function.
            if (const FuncData* f = m_model->findFunction(c.FunctionId)) {
                c.AppPath = f->AppPath;
                c.AppParameter = f->AppParameter;
            }
            gLog.log(changed[wt], c.FunctionId, c.AppPath.c_str(), c.AppParameter.c_str());
        }
}

void SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration()
{
    gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration enter "
             L"functionCode=0x%04x",
             kSmartNetworkSwitchCode);
    // A button goes when any one of its default configurations uses the network switch; its Id is
    // kept so the matching button styles can be removed next.
    std::vector<DWORD> removed;
    std::vector<std::unique_ptr<DeviceButton>> kept;
    for (auto& button : m_model->m_deviceButtons) {
        bool uses = false;
        for (const DefaultConfiguration& c : button->DefaultConfigurations)
            uses = uses || usesCode(c, kSmartNetworkSwitchCode);
        if (uses) {
            removed.push_back(button->Id);
            gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration delete "
                     L"DeviceButton id=%d",
                     button->Id);
            button.reset();
        } else {
            kept.push_back(std::move(button));
        }
    }
    // Only the surviving pointers are moved, so the remaining buttons keep their relative order.
    m_model->m_deviceButtons = std::move(kept); // the same records, in their order
    if (removed.empty()) {
        gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration do not need to "
                 L"delete");
        return;
    }
    for (const auto& button : m_model->m_deviceButtons)
        gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration after delete, "
                 L"DeviceButton Id=%d ButtonEvent=%d",
                 button->Id, button->ButtonEvent);
    for (auto& style : m_model->m_styles) {
        std::vector<std::unique_ptr<ButtonStyle>> keptStyles;
        for (auto& bs : style->ButtonStyles) {
            // Styles are matched to removed buttons by Id; the match runs in every style, since
            // each style holds its own ButtonStyles list.
            if (std::find(removed.begin(), removed.end(), bs->Id) != removed.end()) {
                gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration delete "
                         L"ButtonStyle id=%d",
                         bs->Id);
                bs.reset();
            } else {
                keptStyles.push_back(std::move(bs));
            }
        }
        style->ButtonStyles = std::move(keptStyles);
        for (const auto& bs : style->ButtonStyles)
            gLog.log(L"SmartChangeQmXmlData::ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration after "
                     L"delete, ButtonStyle Id=%d Programable=%d",
                     bs->Id, bs->Programable);
    }
}

void SmartChangeQmXmlData::noSupportRemoveFromFunctionIds(DWORD functionCode)
{
    gLog.log(L"SmartChangeQmXmlData::noSupportRemoveFromFunctionIds enter delete function(functionCode=0x%04x) id",
             functionCode);
    m_model->m_normalFunctionIds = removeFunctionIdsByFunctionCode(m_model->m_normalFunctionIds, functionCode);
    m_model->m_winLogonFunctionIds = removeFunctionIdsByFunctionCode(m_model->m_winLogonFunctionIds, functionCode);
    m_model->m_fnFunctionIds = removeFunctionIdsByFunctionCode(m_model->m_fnFunctionIds, functionCode);
}

std::wstring SmartChangeQmXmlData::removeFunctionIdsByFunctionCode(const std::wstring& list, DWORD functionCode) const
{
    std::wstring result = list;
    // Ids come from the original LIST but are removed from RESULT; when nothing matches, LIST is
    // returned exactly as written, spacing and all.
    for (DWORD id : parseFunctionIds(list)) {
        const FuncData* f = m_model->findFunction(id);
        if (f != nullptr && f->FunctionCode == functionCode)
            result = removeFunctionIdFromIds(id, result);
    }
    return result;
}

std::wstring SmartChangeQmXmlData::removeFunctionIdFromIds(DWORD id, const std::wstring& list)
{
    // The list is rebuilt from parsed values, so "3, 05,x" without 5 becomes "3,0", and every copy
    // of ID goes: removing 5 from "5,3,5" gives "3".
    std::wstring result;
    for (DWORD each : parseFunctionIds(list)) {
        if (each == id)
            continue;
        if (!result.empty())
            result += L',';
        result += std::to_wstring(each);
    }
    return result;
}
