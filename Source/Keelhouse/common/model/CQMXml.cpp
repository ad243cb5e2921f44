/*
 * Loads the device description file beside the program into an in-memory model and records why a
 * load failed. load clears earlier problems and reads the file through m_xml, then parseXml walks
 * it in a fixed order: the root's ConfigurationVersion, the best-matching Device entry with its
 * function lists, buttons and screen layouts, then the top-level FunctionType and
 * DeviceButtonShapeType lists. Every step moves the one shared reader position, entering and
 * leaving elements in balanced pairs, so the order of calls matters. A failure's reason lands in
 * m_entryProblem or m_loadError for loadProblem, and any failure empties the whole model.
 */
#include "CQMXml.h"

#include "CHVLog.h"

#include <cwchar>
#include <cwctype>
#include <map>
#include <set>

namespace {

DWORD toDecimal(const std::wstring& text)
{
    // wcstol skips leading blanks, stops at the first non-digit and gives 0 for no digits; a
    // negative value wraps in the cast, so "-1" becomes 4294967295, and too large a text saturates
    // at LONG_MAX.
    return static_cast<DWORD>(wcstol(text.c_str(), nullptr, 10));
}

DWORD toHex(const std::wstring& text)
{
    // wcstoul in base 16 takes an optional "0x": "1A" and "0x1a" both give 26.
    return static_cast<DWORD>(wcstoul(text.c_str(), nullptr, 16));
}

std::wstring upperAscii(std::wstring text)
{
    // Only ASCII letters change, so device matching ignores case for them alone.
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

void replaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    size_t pos = 0;
    // The search resumes after the inserted text, so a replacement containing WHAT is not replaced
    // again.
    while ((pos = text.find(what, pos)) != std::wstring::npos) {
        text.replace(pos, what.size(), with);
        pos += with.size();
    }
}

std::wstring fixedText(const wchar_t (&text)[DEVICE_INFO_TEXT])
{
    // The device texts are fixed arrays that may fill all DEVICE_INFO_TEXT characters with no
    // terminator; wcsnlen stops at that bound.
    return std::wstring(text, wcsnlen(text, DEVICE_INFO_TEXT));
}

// Two records with one Id: the second would share the first's registry key
// "Button%d", and lookups by Id would never find it.
template <class Record>
bool findRepeatedId(const std::vector<std::unique_ptr<Record>>& records, DWORD& repeated)
{
    // set::insert reports false for an Id already seen; the first repeat met is returned.
    std::set<DWORD> seen;
    for (const auto& r : records)
        if (!seen.insert(r->Id).second) {
            repeated = r->Id;
            return true;
        }
    return false;
}

// A button number's text for a line: as written, cut where it would swamp it.
std::wstring asWritten(const std::wstring& text)
{
    const size_t most = 40;
    // Example: a 50-character Id text shows as its first 40 characters and "...", within quotes.
    return L"\"" + (text.size() > most ? text.substr(0, most) + L"..." : text) + L"\"";
}

} // namespace

DWORD CQMXml::decimal(const std::wstring& text)
{
    return toDecimal(text);
}

bool CQMXml::plainNumber(const std::wstring& text, DWORD max, DWORD& value)
{
    // At most ten digits, so the running value cannot wrap before the MAX check. Signs, blanks and
    // hex are refused: "007" gives 7, "+7" and " 7" give false, and VALUE is written only on
    // success.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    if (v > max)
        return false;
    value = static_cast<DWORD>(v);
    return true;
}

CQMXml::CQMXml()
{
    wchar_t windows[MAX_PATH] = {};
    // The returned length reaches MAX_PATH when the buffer is too small; then m_systemRoot and
    // m_homeDrive stay empty.
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        m_systemRoot = windows;
        // The drive is the text before the first backslash: "C:\Windows" gives "C:".
        m_homeDrive = m_systemRoot.substr(0, m_systemRoot.find(L'\\'));
    }
    wchar_t exe[MAX_PATH] = {};
    DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when it truncates, so a program path that long leaves
    // m_installPath empty and load finds no file path.
    if (len > 0 && len < MAX_PATH) {
        std::wstring path(exe, len);
        size_t cut = path.find_last_of(L'\\');
        if (cut != std::wstring::npos)
            m_installPath = path.substr(0, cut);
    }
    gLog.log(L"CQMXml::CQMXml m_systemRoot=%s m_homeDrive=%s m_installPath=%s", m_systemRoot.c_str(),
             m_homeDrive.c_str(), m_installPath.c_str());
}

CQMXml& CQMXml::getInstance()
{
    // Built on first use; C++ runs that construction once even with concurrent callers.
    static CQMXml instance;
    return instance;
}

std::wstring CQMXml::getXmlFilePath() const
{
    if (m_installPath.empty())
        return std::wstring();
    return m_installPath + L"\\Quillmark.xml";
}

bool CQMXml::load(const DeviceInfo* deviceInfo)
{
    // No problem of an earlier load survives this one.
    m_loadError.clear();
    // Cleared before any check, so this call never reports a problem of a previous load.
    noteEntryProblem(FileProblem::None, std::wstring());
    if (deviceInfo == nullptr) {
        gLog.log(L"CQMXml::load fail NULL == deviceInfo");
        noteEntryProblem(FileProblem::NoDeviceIdentity, L"no device identity");
        return false;
    }
    // Only the model name must be present; empty versions still take part in matching as
    // compareDeviceAttribute rules.
    if (deviceInfo->modelName[0] == L'\0') {
        gLog.log(L"CQMXml::load fail deviceInfo->get()->modelName is empty");
        noteEntryProblem(FileProblem::NoDeviceIdentity, L"an empty model name");
        return false;
    }
    std::wstring path = getXmlFilePath();
    // Nothing is noted here, so loadProblem answers None for this failure.
    if (path.empty()) {
        gLog.log(L"CQMXml::load fail xmlFilePath is empty");
        return false;
    }
    bool ok = false;
    if (!m_xml.Load(path.c_str())) {
        m_loadError = m_xml.GetResult();
        // With no result text this fixed sentence is stored; it holds no file_error event, so
        // loadProblem answers NotWellFormed.
        if (m_loadError.empty())
            m_loadError = L"the file is not a well-formed document";
        gLog.log(L"CQMXml::load m_xml.Load fail xmlFilePath=%s", path.c_str());
    } else if (!parseXml(*deviceInfo)) {
        gLog.log(L"CQMXml::load parseXml fail");
        // Keeps the specific problem a parse step noted and falls back to a general one otherwise.
        if (m_entryProblem == FileProblem::None)
            noteEntryProblem(FileProblem::Incomplete, L"describes this device incompletely");
    } else {
        ok = true;
    }
    if (!ok) {
        // A partly parsed model must not pass for a usable one.
        m_normalFunctionIds.clear();
        m_winLogonFunctionIds.clear();
        m_fnFunctionIds.clear();
        for (std::wstring& list : m_functionIdsAsWritten)
            list.clear();
        m_deviceButtons.clear();
        m_styles.clear();
        m_functions.clear();
        m_buttonShapes.clear();
        m_configurationVersion.clear();
    }
    return ok;
}

CQMXml::FileProblem CQMXml::loadProblem(std::wstring* detail) const
{
    // No reader error: the entry problem, possibly None, answers; DETAIL may be null.
    if (m_loadError.empty()) {
        if (detail != nullptr)
            *detail = m_entryProblemText;
        return m_entryProblem;
    }
    // The reader's events: a file error carries the system's code and words;
    // without one the text was read but is no whole document.
    CXmlDoc events(m_loadError.c_str());
    // The stored load error is itself parsed as a document of reader events.
    if (!events.FindElement(L"file_error"))
        return FileProblem::NotWellFormed;
    const int position = events.GetMainPosition();
    const DWORD code = wcstoul(events.GetAttribute(position, L"n").c_str(), nullptr, 10);
    // Only file-not-found and path-not-found count as Missing; any other system error is
    // Unreadable.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return FileProblem::Missing;
    if (detail != nullptr) {
        std::wstring words = events.GetAttribute(position, L"msg");
        // Trailing periods and blanks are trimmed: msg "Access is denied." with n 5 gives "Access
        // is denied, error 5"; no msg gives "error 5".
        while (!words.empty() && (words.back() == L'.' || words.back() == L' '))
            words.pop_back();
        *detail = (words.empty() ? std::wstring() : words + L", ") + L"error " + std::to_wstring(code);
    }
    return FileProblem::Unreadable;
}

bool CQMXml::parseXml(const DeviceInfo& deviceInfo)
{
    // The position is reset before the root search and again after its attribute is read, so the
    // Device search starts from the document start.
    m_xml.ResetMainPosition();
    if (!m_xml.FindElement(L"Quillmark")) {
        lacks(L"CQMXml::parseXml parseConfigurationVersion fail", L"the root element Quillmark");
        return false;
    }
    m_configurationVersion = m_xml.GetAttribute(m_xml.GetMainPosition(), L"ConfigurationVersion");
    m_xml.ResetMainPosition();
    // The Device entry comes first; the two top-level lists reset the position themselves.
    if (!parseDevice(deviceInfo)) {
        gLog.log(L"CQMXml::parseXml parseDevice fail");
        return false;
    }
    if (!parseFunctionType()) {
        gLog.log(L"CQMXml::parseXml parseFunctionType fail");
        return false;
    }
    if (!parseDeviceButtonShapeType()) {
        gLog.log(L"CQMXml::parseXml parseDeviceButtonShapeType fail");
        return false;
    }
    gLog.log(L"CQMXml::parseXml success");
    return true;
}

bool CQMXml::parseDevice(const DeviceInfo& deviceInfo)
{
    // Leaves the reader on the chosen Device; each following step enters it and leaves it again.
    if (!isFindDevieConfiguration(deviceInfo)) {
        gLog.log(L"CQMXml::parseDevice fail, not found this device configuration in Quillmark.xml");
        return false;
    }
    if (!parseFunction()) {
        gLog.log(L"CQMXml::parseDevice parseFunction fail");
        return false;
    }
    if (!parseDeviceButton()) {
        gLog.log(L"CQMXml::parseDevice parseDeviceButton fail");
        return false;
    }
    if (!parseConfigurationUI()) {
        gLog.log(L"CQMXml::parseDevice parseConfigurationUI fail");
        return false;
    }
    return true;
}

int CQMXml::compareDeviceAttribute(const std::wstring& attribute, const std::wstring& deviceValue)
{
    // 0 when the file leaves the attribute out (it neither matches nor excludes), -1 when the
    // device has no value, 1 when the attribute contains the device value ignoring ASCII case:
    // "WSA1,WSA2" contains "wsa2".
    if (attribute.empty())
        return 0;
    if (deviceValue.empty())
        return -1;
    return upperAscii(attribute).find(upperAscii(deviceValue)) != std::wstring::npos ? 1 : -1;
}

bool CQMXml::isFindDevieConfiguration(const DeviceInfo& deviceInfo)
{
    const std::wstring model = fixedText(deviceInfo.modelName);
    const std::wstring board = fixedText(deviceInfo.boardVersion);
    const std::wstring bios = fixedText(deviceInfo.biosVersion);
    const std::wstring ec = fixedText(deviceInfo.ecVersion);

    // std::map keeps candidates ordered by their 1-based position among Device elements.
    std::map<int, int> candidates; // device index -> score
    int index = 0;
    while (m_xml.FindChildElement(L"Device")) {
        ++index;
        // ModelName must be present and match; an entry without it is never a candidate.
        if (compareDeviceAttribute(childAttribute(L"ModelName"), model) != 1)
            continue;
        int score = 1;
        bool excluded = false;
        const wchar_t* names[] = {L"BoardVersion", L"BiosVersion", L"ECVersion"};
        const std::wstring* values[] = {&board, &bios, &ec};
        // A version the entry names but the device does not match excludes the entry; each matched
        // version adds 1. Example: matching ModelName, no BoardVersion, matching BiosVersion and
        // ECVersion score 3.
        for (int i = 0; i < 3 && !excluded; ++i) {
            int r = compareDeviceAttribute(childAttribute(names[i]), *values[i]);
            if (r < 0)
                excluded = true;
            else
                score += r;
        }
        if (!excluded)
            candidates[index] = score;
    }
    if (candidates.empty()) {
        gLog.log(L"CQMXml::isFindDevieConfiguration fail, not found device configuration, modelName:%s "
                 L"boardVersion:%s biosVersion:%s ecVersion:%s",
                 model.c_str(), board.c_str(), bios.c_str(), ec.c_str());
        noteEntryProblem(FileProblem::DeviceNotDescribed, L"does not describe this device (" + model + L")");
        return false;
    }
    // Every candidate scores at least 1, so some entry is always chosen; the strict comparison
    // gives ties to the earliest entry.
    int best = 0;
    int bestIndex = 0;
    for (const auto& c : candidates)
        if (c.second > best) {
            best = c.second;
            bestIndex = c.first;
        }
    gLog.log(L"CQMXml::isFindDevieConfiguration find out device configure count=%d, maxMatchIndex=%d "
             L"maxMatchCount=%d",
             static_cast<int>(candidates.size()), bestIndex, best);

    // The first walk ran past every Device, so a second walk from the top stops on the chosen one.
    m_xml.ResetMainPosition();
    for (int i = 1; i <= bestIndex; ++i)
        if (!m_xml.FindChildElement(L"Device"))
            return false; // the tree cannot change between the two walks
    gLog.log(L"CQMXml::isFindDevieConfiguration success, matchIndex=%d, modelName:%s boardVersion:%s "
             L"biosVersion:%s ecVersion:%s",
             bestIndex, model.c_str(), board.c_str(), bios.c_str(), ec.c_str());
    return true;
}

bool CQMXml::parseFunction()
{
    // Cleared first so a failed parse keeps no list of a previous load.
    m_normalFunctionIds.clear();
    m_winLogonFunctionIds.clear();
    m_fnFunctionIds.clear();
    m_xml.EnterElement();
    bool ok = false;
    if (!m_xml.FindChildElement(L"Function")) {
        lacks(L"CQMXml::parseFunction fail, not found FunctionId",
              L"the function lists (Function) in this device's entry");
    } else {
        // Sought one after another; the problem texts describe each list as following the previous
        // one.
        m_xml.EnterElement();
        if (!m_xml.FindChildElement(L"NormalFunctionIds")) {
            lacks(L"CQMXml::parseFunction fail, not found NormalFunctionIds",
                  L"NormalFunctionIds in this device's entry");
        } else {
            m_normalFunctionIds = childText();
            if (!m_xml.FindChildElement(L"WinLogonFunctionIds")) {
                lacks(L"CQMXml::parseFunction fail, not found WinLogonFunctionIds",
                      L"WinLogonFunctionIds after NormalFunctionIds in this device's entry");
            } else {
                m_winLogonFunctionIds = childText();
                if (!m_xml.FindChildElement(L"FnFunctionIds")) {
                    lacks(L"CQMXml::parseFunction fail, not found FnFunctionIds",
                          L"FnFunctionIds after WinLogonFunctionIds in this device's entry");
                } else {
                    m_fnFunctionIds = childText();
                    ok = true;
                }
            }
        }
        m_xml.LeaveElement();
    }
    m_xml.LeaveElement();
    // Copied on every path, failure included, so m_functionIdsAsWritten always matches the three
    // lists.
    m_functionIdsAsWritten[WT_NORMAL] = m_normalFunctionIds;
    m_functionIdsAsWritten[WT_WINLOGON] = m_winLogonFunctionIds;
    m_functionIdsAsWritten[WT_FN] = m_fnFunctionIds;
    return ok;
}

bool CQMXml::parseDeviceButton()
{
    m_deviceButtons.clear();
    m_buttonIdTexts.clear();
    m_xml.EnterElement();
    bool ok = true;
    if (!m_xml.FindChildElement(L"DeviceButton")) {
        gLog.log(L"CQMXml::parseDeviceButton fail, not found DeviceButton");
        noteEntryProblem(FileProblem::NoButtons, L"lists no buttons for this device");
        ok = false;
    } else {
        m_xml.EnterElement();
        // Indexed by work environment; both arrays must keep the WT_NORMAL, WT_WINLOGON, WT_FN
        // order of DefaultConfigurations.
        static const wchar_t* const configs[WT_COUNT] = {L"NormalDefaultConfiguration",
                                                         L"WinlogonDefaultConfiguration", L"FnDefaultConfiguration"};
        static const wchar_t* const missing[WT_COUNT] = {
            L"CQMXml::parseDeviceButton fail, not found NormalDefaultConfiguration",
            L"CQMXml::parseDeviceButton fail, not found WinlogonDefaultConfiguration",
            L"CQMXml::parseDeviceButton fail, not found FnDefaultConfiguration"};
        while (ok && m_xml.FindChildElement(L"Button")) {
            std::unique_ptr<DeviceButton> button(new DeviceButton());
            // Read whole or refused: a saturated or wrapped number would
            // serve another button than the file names.
            const std::wstring idText = childAttribute(L"Id");
            const std::wstring eventText = childAttribute(L"ButtonEvent");
            // Id "12" is read when MAX_BUTTON_ID allows it; "12 ", "0x0C" or a number above the
            // limit stops the whole list.
            if (!plainNumber(idText, MAX_BUTTON_ID, button->Id)) {
                gLog.log(L"CQMXml::parseDeviceButton fail, Button Id(%s) is not a number from 0 to %u",
                         idText.c_str(), static_cast<unsigned>(MAX_BUTTON_ID));
                noteEntryProblem(FileProblem::BadButtonNumber,
                                 L"gives a button the Id " + asWritten(idText) +
                                     L" in this device's button list, which is not a number from 0 to " +
                                     std::to_wstring(MAX_BUTTON_ID));
                ok = false;
                break;
            }
            if (!plainNumber(eventText, MAX_BUTTON_EVENT, button->ButtonEvent)) {
                gLog.log(L"CQMXml::parseDeviceButton fail, Button %s ButtonEvent(%s) is not a number from 0 to %u",
                         idText.c_str(), eventText.c_str(), static_cast<unsigned>(MAX_BUTTON_EVENT));
                noteEntryProblem(FileProblem::BadButtonNumber,
                                 L"gives button " + idText + L" the ButtonEvent " + asWritten(eventText) +
                                     L", which is not a number from 0 to " + std::to_wstring(MAX_BUTTON_EVENT));
                ok = false;
                break;
            }
            std::wstring dedicated = childAttribute(L"Dedicated");
            // EcAddress (hex) and BitNumber are read only for a button marked Dedicated, each
            // truncated to a byte.
            if (!dedicated.empty()) {
                button->Dedicated = static_cast<BYTE>(toDecimal(dedicated));
                std::wstring ec = childAttribute(L"EcAddress");
                if (!ec.empty())
                    button->EcAddress = static_cast<BYTE>(toHex(ec));
                std::wstring bit = childAttribute(L"BitNumber");
                if (!bit.empty())
                    button->BitNumber = static_cast<BYTE>(toDecimal(bit));
            }
            m_xml.EnterElement();
            // Each environment's default must be present; one missing drops this button and stops
            // the list.
            for (DWORD wt = 0; wt < WT_COUNT && ok; ++wt) {
                if (!m_xml.FindChildElement(configs[wt])) {
                    lacks(missing[wt],
                          std::wstring(configs[wt]) + L" of button " + idText + L" in this device's button list");
                    ok = false;
                    break;
                }
                DefaultConfiguration& c = button->DefaultConfigurations[wt];
                c.FunctionIdText = childAttribute(L"FunctionId");
                // The Id text is kept as written beside the number toDecimal makes of it.
                c.FunctionId = toDecimal(c.FunctionIdText);
                c.AppPath = childAttribute(L"AppPath");
                c.AppParameter = childAttribute(L"AppParameter");
            }
            m_xml.LeaveElement();
            if (ok) {
                // m_buttonIdTexts grows only with m_deviceButtons, so index i of one matches index
                // i of the other, which the ButtonEvent check relies on.
                m_buttonIdTexts.emplace_back(button->Id, idText);
                m_deviceButtons.push_back(std::move(button));
            }
        }
        DWORD repeated = 0;
        // Checks run in this order and stop at the first failure: no button, a repeated Id, then a
        // shared ButtonEvent.
        if (ok && m_deviceButtons.empty()) {
            gLog.log(L"CQMXml::parseDeviceButton fail, not found Button");
            noteEntryProblem(FileProblem::NoButtons, L"lists no buttons for this device");
            ok = false;
        } else if (ok && findRepeatedId(m_deviceButtons, repeated)) {
            gLog.log(L"CQMXml::parseDeviceButton fail, Button Id(%d) listed twice", static_cast<int>(repeated));
            noteEntryProblem(FileProblem::ButtonListedTwice,
                             L"lists button " + std::to_wstring(repeated) + L" twice in this device's button list");
            ok = false;
        } else if (ok) {
            // The second of two buttons on one status bit would never run.
            for (size_t i = 0; ok && i < m_deviceButtons.size(); ++i)
                for (size_t j = i + 1; ok && j < m_deviceButtons.size(); ++j)
                    if (m_deviceButtons[i]->ButtonEvent == m_deviceButtons[j]->ButtonEvent) {
                        const std::wstring& first = m_buttonIdTexts[i].second;
                        const std::wstring& second = m_buttonIdTexts[j].second;
                        const DWORD bit = m_deviceButtons[i]->ButtonEvent;
                        gLog.log(L"CQMXml::parseDeviceButton fail, Buttons %s and %s have one ButtonEvent(%u)",
                                 first.c_str(), second.c_str(), static_cast<unsigned>(bit));
                        noteEntryProblem(FileProblem::ButtonEventTwice,
                                         L"gives buttons " + first + L" and " + second + L" the same ButtonEvent " +
                                             std::to_wstring(bit) + L" in this device's button list");
                        ok = false;
                    }
        }
        m_xml.LeaveElement();
    }
    m_xml.LeaveElement();
    return ok;
}

void CQMXml::readLayout(UiElementLayout& layout, DWORD styleHeight, bool withTileSize)
{
    // A Rect not holding four values leaves that rectangle as it was; the false result is not
    // used.
    pareseRect(childAttribute(L"Rect0"), layout.Rect0);
    pareseRect(childAttribute(L"Rect90"), layout.Rect90);
    pareseRect(childAttribute(L"Rect180"), layout.Rect180);
    pareseRect(childAttribute(L"Rect270"), layout.Rect270);
    if (withTileSize)
        layout.TileSize = childAttribute(L"TileSize");
    // A layout without its own TextHeight inherits the Style's.
    layout.TextHeight = childTextHeight(styleHeight);
}

bool CQMXml::parseStyleBody(Style& style)
{
    if (!m_xml.FindChildElement(L"DeviceButton")) {
        lacks(L"CQMXml::parseConfigurationUI fail, not found DeviceButton",
              L"DeviceButton in its screen layout for " + style.ScreenResolution);
        return false;
    }
    m_xml.EnterElement();
    std::vector<std::wstring> idTexts;
    while (m_xml.FindChildElement(L"Button")) {
        std::unique_ptr<ButtonStyle> b(new ButtonStyle());
        const std::wstring idText = childAttribute(L"Id");
        // Same strict number rule as the device's button list; the element is left before
        // returning so enter and leave stay paired.
        if (!plainNumber(idText, MAX_BUTTON_ID, b->Id)) {
            gLog.log(L"CQMXml::parseConfigurationUI fail, Button Id(%s) in Style %s is not a number from 0 to %u",
                     idText.c_str(), style.ScreenResolution.c_str(), static_cast<unsigned>(MAX_BUTTON_ID));
            noteEntryProblem(FileProblem::BadButtonNumber,
                             L"gives a button the Id " + asWritten(idText) + L" in its screen layout for " +
                                 style.ScreenResolution + L", which is not a number from 0 to " +
                                 std::to_wstring(MAX_BUTTON_ID));
            m_xml.LeaveElement();
            return false;
        }
        idTexts.push_back(idText);
        pareseRect(childAttribute(L"Rect0"), b->Rect0);
        b->Shape = childDecimal(L"Shape");
        b->Programable = childDecimal(L"Programable");
        b->TextHeight = childTextHeight(style.TextHeight);
        b->ExcludeFunctionIds = childAttribute(L"ExcludeFunctionIds");
        style.ButtonStyles.push_back(std::move(b));
    }
    m_xml.LeaveElement();
    // Before the count: a slot listed twice leaves another button without one.
    DWORD repeated = 0;
    if (findRepeatedId(style.ButtonStyles, repeated)) {
        gLog.log(L"CQMXml::parseConfigurationUI fail, Button Id(%d) listed twice in Style %s",
                 static_cast<int>(repeated), style.ScreenResolution.c_str());
        noteEntryProblem(FileProblem::ButtonListedTwice, L"lists button " + std::to_wstring(repeated) +
                                                             L" twice in its screen layout for " +
                                                             style.ScreenResolution);
        return false;
    }
    // A count mismatch is only logged; layoutHasTheDevicesButtons, run after the repeat check,
    // decides.
    if (style.ButtonStyles.size() != m_deviceButtons.size())
        gLog.log(L"CQMXml::parseConfigurationUI fail, DeviceButton Count(%d) in style is not equal with DeviceButton "
                 L"Count(%d) in Device",
                 static_cast<int>(style.ButtonStyles.size()), static_cast<int>(m_deviceButtons.size()));
    if (!layoutHasTheDevicesButtons(style, idTexts))
        return false;

    struct Step {
        const wchar_t* name;
        UiElementLayout* layout;
        const wchar_t* missing;
    };
    // Each group has exactly three steps, which the inner loop below assumes.
    const Step panel[] = {
        {L"FunctionInfo", &style.FunctionInfo, L"CQMXml::parseConfigurationUI fail, not found Panel->FunctionInfo"},
        {L"FunctionTile", &style.FunctionTile, L"CQMXml::parseConfigurationUI fail, not found Panel->FunctionTile"},
        {L"WorkEnvironment", &style.WorkEnvironment,
         L"CQMXml::parseConfigurationUI fail, not found Panel->WorkEnvironment"},
    };
    const Step actions[] = {
        {L"OkButton", &style.OkButton, L"CQMXml::parseConfigurationUI fail, not found ActionButton->OkButton"},
        {L"CancelButton", &style.CancelButton,
         L"CQMXml::parseConfigurationUI fail, not found ActionButton->CancelButton"},
        {L"DefaultButton", &style.DefaultButton,
         L"CQMXml::parseConfigurationUI fail, not found ActionButton->DefaultButton"},
    };
    struct Group {
        const wchar_t* name;
        const wchar_t* missing;
        const Step* steps;
    } groups[] = {
        {L"Panel", L"CQMXml::parseConfigurationUI fail, not found Panel", panel},
        {L"ActionButton", L"CQMXml::parseConfigurationUI fail, not found ActionButton", actions},
    };
    for (const Group& g : groups) {
        if (!m_xml.FindChildElement(g.name)) {
            lacks(g.missing, std::wstring(g.name) + L" in its screen layout for " + style.ScreenResolution);
            return false;
        }
        m_xml.EnterElement();
        // Sought in listed order; a missing one ends the Style after leaving the group element.
        for (int i = 0; i < 3; ++i) {
            if (!m_xml.FindChildElement(g.steps[i].name)) {
                lacks(g.steps[i].missing, std::wstring(g.name) + L"->" + g.steps[i].name +
                                              L" in its screen layout for " + style.ScreenResolution);
                m_xml.LeaveElement();
                return false;
            }
            // Only FunctionTile reads TileSize, chosen by comparing the target's address.
            readLayout(*g.steps[i].layout, style.TextHeight, g.steps[i].layout == &style.FunctionTile);
        }
        m_xml.LeaveElement();
    }

    // IndicatorLine and Text are optional; their absence does not fail the Style.
    if (m_xml.FindChildElement(L"IndicatorLine")) {
        m_xml.EnterElement();
        while (m_xml.FindChildElement(L"Line")) {
            std::unique_ptr<Line> line(new Line());
            line->Id = childDecimal(L"Id");
            paresePoint(childAttribute(L"StartPoint0"), line->StartPoint0);
            paresePoint(childAttribute(L"EndPoint0"), line->EndPoint0);
            style.Lines.push_back(std::move(line));
        }
        m_xml.LeaveElement();
    }
    if (m_xml.FindChildElement(L"Text")) {
        m_xml.EnterElement();
        while (m_xml.FindChildElement(L"TextDescription")) {
            std::unique_ptr<TextDescription> t(new TextDescription());
            t->Id = childDecimal(L"Id");
            t->Content = childAttribute(L"Content");
            pareseRect(childAttribute(L"Rect0"), t->Rect0);
            pareseRect(childAttribute(L"Rect90"), t->Rect90);
            pareseRect(childAttribute(L"Rect180"), t->Rect180);
            pareseRect(childAttribute(L"Rect270"), t->Rect270);
            style.TextDescriptions.push_back(std::move(t));
        }
        m_xml.LeaveElement();
    }
    return true;
}

// A slot for a button the device does not list would serve nothing, and a
// device button without one could not be chosen: the layout must hold the
// device's buttons exactly (repeats are judged before).
bool CQMXml::layoutHasTheDevicesButtons(const Style& style, const std::vector<std::wstring>& idTexts)
{
    // Every layout slot must name a device button; idTexts runs parallel to ButtonStyles, filled
    // in the same order.
    for (size_t i = 0; i < style.ButtonStyles.size(); ++i)
        if (findDeviceButton(style.ButtonStyles[i]->Id) == nullptr) {
            gLog.log(L"CQMXml::parseConfigurationUI fail, Button Id(%s) in Style %s is not a button of the Device",
                     idTexts[i].c_str(), style.ScreenResolution.c_str());
            noteEntryProblem(FileProblem::LayoutNotButtons, L"lists button " + idTexts[i] +
                                                                L" in its screen layout for " +
                                                                style.ScreenResolution +
                                                                L", which this device's button list does not have");
            return false;
        }
    // Every device button must also have a slot, which together with the first loop and the repeat
    // check makes the two sets equal.
    for (const auto& device : m_buttonIdTexts) {
        bool placed = false;
        for (const auto& b : style.ButtonStyles)
            placed = placed || b->Id == device.first;
        if (!placed) {
            gLog.log(L"CQMXml::parseConfigurationUI fail, Button Id(%s) of the Device is missing in Style %s",
                     device.second.c_str(), style.ScreenResolution.c_str());
            noteEntryProblem(FileProblem::LayoutNotButtons, L"lacks button " + device.second +
                                                                L" of this device's button list in its screen "
                                                                L"layout for " +
                                                                style.ScreenResolution);
            return false;
        }
    }
    return true;
}

bool CQMXml::parseConfigurationUI()
{
    m_styles.clear();
    m_xml.EnterElement();
    bool ok = true;
    if (!m_xml.FindChildElement(L"ConfigurationUI")) {
        lacks(L"CQMXml::parseConfigurationUI fail, not found ConfigurationUI",
              L"ConfigurationUI in this device's entry");
        ok = false;
    } else {
        m_xml.EnterElement();
        // The first Style that fails stops the loop; only fully parsed Styles are kept.
        while (ok && m_xml.FindChildElement(L"Style")) {
            std::unique_ptr<Style> style(new Style());
            style->ScreenResolution = childAttribute(L"ScreenResolution");
            style->TextHeight = childDecimal(L"TextHeight");
            m_xml.EnterElement();
            ok = parseStyleBody(*style);
            if (ok)
                m_styles.push_back(std::move(style));
            m_xml.LeaveElement();
        }
        // At least one Style is required.
        if (ok && m_styles.empty()) {
            lacks(L"CQMXml::parseConfigurationUI fail, not found Style",
                  L"a screen layout (Style) in this device's entry");
            ok = false;
        }
        m_xml.LeaveElement();
    }
    m_xml.LeaveElement();
    return ok;
}

std::wstring CQMXml::replacePlaceholders(const std::wstring& appPath) const
{
    std::wstring path = appPath;
    // Only one kind of placeholder is replaced per path, tried in this order: "%SystemRoot%\x.exe"
    // with m_systemRoot "C:\Windows" gives "C:\Windows\x.exe", and an empty folder value replaces
    // the placeholder with nothing.
    if (path.find(L"%HomeDrive%") != std::wstring::npos)
        replaceAll(path, L"%HomeDrive%", m_homeDrive);
    else if (path.find(L"%InstallPath%") != std::wstring::npos)
        replaceAll(path, L"%InstallPath%", m_installPath);
    else
        replaceAll(path, L"%SystemRoot%", m_systemRoot);
    return path;
}

bool CQMXml::parseFunctionType()
{
    m_functions.clear();
    // The position is reset so this top-level list is found wherever the Device walk left the
    // reader.
    m_xml.ResetMainPosition();
    if (!m_xml.FindChildElement(L"FunctionType")) {
        lacks(L"CQMXml::parseFunctionType fail, not found FunctionType", L"the function list FunctionType");
        return false;
    }
    m_xml.EnterElement();
    while (m_xml.FindChildElement(L"Function")) {
        std::unique_ptr<FuncData> f(new FuncData());
        // Ids and codes are read leniently, unlike button numbers: a missing or malformed value
        // reads as 0.
        f->Id = childDecimal(L"Id");
        f->Name = childAttribute(L"Name");
        f->Description = childAttribute(L"Description");
        f->FunctionCode = childHex(L"FunctionCode");
        // Placeholders are resolved once, at load, from the folders the constructor found.
        f->AppPath = replacePlaceholders(childAttribute(L"AppPath"));
        f->AppParameter = childAttribute(L"AppParameter");
        f->BlueIcon = childAttribute(L"BlueIcon");
        f->OrangeIcon = childAttribute(L"OrangeIcon");
        f->PurpleIcon = childAttribute(L"PurpleIcon");
        m_functions.push_back(std::move(f));
    }
    m_xml.LeaveElement();
    // An empty FunctionType fails the load like a missing one.
    if (m_functions.empty()) {
        lacks(L"CQMXml::parseFunctionType fail, not found Function", L"a Function in FunctionType");
        return false;
    }
    return true;
}

bool CQMXml::parseDeviceButtonShapeType()
{
    m_buttonShapes.clear();
    // Reset for the same reason as in parseFunctionType.
    m_xml.ResetMainPosition();
    if (!m_xml.FindChildElement(L"DeviceButtonShapeType")) {
        lacks(L"CQMXml::parseDeviceButtonShapeType fail, not found DeviceButtonShapeType",
              L"the button shape list DeviceButtonShapeType");
        return false;
    }
    m_xml.EnterElement();
    while (m_xml.FindChildElement(L"ButtonShape")) {
        std::unique_ptr<ButtonShape> s(new ButtonShape());
        s->Id = childDecimal(L"Id");
        s->Description = childAttribute(L"Description");
        m_buttonShapes.push_back(std::move(s));
    }
    m_xml.LeaveElement();
    if (m_buttonShapes.empty()) {
        lacks(L"CQMXml::parseDeviceButtonShapeType fail, not found ButtonShape",
              L"a ButtonShape in DeviceButtonShapeType");
        return false;
    }
    return true;
}

std::vector<std::wstring> CQMXml::splitValues(const std::wstring& text, const wchar_t* delimiters)
{
    std::vector<std::wstring> out;
    // Texts of 1024 characters or more give no pieces, which the callers treat as a wrong count.
    if (text.size() >= 1024)
        return out;
    std::wstring piece;
    for (wchar_t c : text) {
        // wcschr finds the terminator when asked for L'\0', so without the second test an embedded
        // nul would split the text.
        if (wcschr(delimiters, c) != nullptr && c != L'\0') {
            // Empty pieces are dropped: "1,,2" gives "1" and "2", and "," gives nothing.
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

bool CQMXml::pareseRect(const std::wstring& text, RECT& rect)
{
    std::vector<std::wstring> items = splitValues(text, L",");
    // Exactly four pieces or RECT stays untouched: "0,0,100,50" gives left 0, top 0, right 100,
    // bottom 50.
    if (items.size() != 4) {
        gLog.log(L"CQMXml::pareseRect fail, parse count(%d) != 4", static_cast<int>(items.size()));
        return false;
    }
    rect.left = static_cast<LONG>(toDecimal(items[0]));
    rect.top = static_cast<LONG>(toDecimal(items[1]));
    rect.right = static_cast<LONG>(toDecimal(items[2]));
    rect.bottom = static_cast<LONG>(toDecimal(items[3]));
    return true;
}

bool CQMXml::paresePoint(const std::wstring& text, POINT& point)
{
    std::vector<std::wstring> items = splitValues(text, L",");
    // Exactly two pieces or POINT stays untouched.
    if (items.size() != 2) {
        gLog.log(L"CQMXml::paresePoint fail, parse count(%d) != 2", static_cast<int>(items.size()));
        return false;
    }
    point.x = static_cast<LONG>(toDecimal(items[0]));
    point.y = static_cast<LONG>(toDecimal(items[1]));
    return true;
}

FuncData* CQMXml::findFunction(DWORD id) const
{
    // Returns the first record with the Id; function Ids are not checked for repeats.
    for (const auto& f : m_functions)
        if (f->Id == id)
            return f.get();
    return nullptr;
}

DeviceButton* CQMXml::findDeviceButton(DWORD id) const
{
    // Button Ids are unique once parseDeviceButton succeeds, so the first match is the only one.
    for (const auto& b : m_deviceButtons)
        if (b->Id == id)
            return b.get();
    return nullptr;
}

void CQMXml::lacks(const wchar_t* line, const std::wstring& part)
{
    gLog.log(L"%s", line);
    // An earlier problem wins over this general one, while noteEntryProblem itself always
    // overwrites.
    if (m_entryProblem == FileProblem::None)
        noteEntryProblem(FileProblem::Incomplete, L"lacks " + part);
}

void CQMXml::noteEntryProblem(FileProblem problem, const std::wstring& text)
{
    m_entryProblem = problem;
    m_entryProblemText = text;
}

std::wstring CQMXml::childAttribute(const wchar_t* name)
{
    // Reads the element the last child search reached, not the main position.
    return m_xml.GetAttribute(m_xml.GetChildPosition(), name);
}

DWORD CQMXml::childDecimal(const wchar_t* name)
{
    return toDecimal(childAttribute(name));
}

DWORD CQMXml::childHex(const wchar_t* name)
{
    return toHex(childAttribute(name));
}

std::wstring CQMXml::childText()
{
    return m_xml.GetChildText(m_xml.GetChildPosition());
}

DWORD CQMXml::childTextHeight(DWORD styleHeight)
{
    std::wstring text = childAttribute(L"TextHeight");
    // An absent attribute inherits STYLEHEIGHT; a present but non-numeric one reads as 0.
    return text.empty() ? styleHeight : toDecimal(text);
}
