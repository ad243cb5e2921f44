// The device configuration model: "Quillmark.xml" beside the program, the
// device entry that matches the device identity, and its parsed records.
#pragma once

#include "CXmlDoc.h"
#include "QMRecords.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DefaultConfiguration {
    DWORD FunctionId = 0;
    // FunctionId as the file writes it, for a line that names it.
    std::wstring FunctionIdText;
    std::wstring AppPath;
    std::wstring AppParameter;
};

struct DeviceButton {
    DWORD Id = 0;
    DWORD ButtonEvent = 0;
    BYTE Dedicated = 0;
    BYTE EcAddress = 0;
    BYTE BitNumber = 0;
    // Indexed by WT_NORMAL, WT_WINLOGON, WT_FN.
    DefaultConfiguration DefaultConfigurations[WT_COUNT];
};

struct ButtonShape {
    DWORD Id = 0;
    std::wstring Description;
};

struct UiElementLayout {
    RECT Rect0 = {};
    RECT Rect90 = {};
    RECT Rect180 = {};
    RECT Rect270 = {};
    std::wstring TileSize; // FunctionTile only
    DWORD TextHeight = 0;
};

struct ButtonStyle {
    DWORD Id = 0;
    RECT Rect0 = {};
    DWORD Shape = 0;
    DWORD Programable = 0;
    DWORD TextHeight = 0;
    std::wstring ExcludeFunctionIds;
};

struct Line {
    DWORD Id = 0;
    POINT StartPoint0 = {};
    POINT EndPoint0 = {};
};

struct TextDescription {
    DWORD Id = 0;
    std::wstring Content;
    RECT Rect0 = {};
    RECT Rect90 = {};
    RECT Rect180 = {};
    RECT Rect270 = {};
};

struct Style {
    std::wstring ScreenResolution;
    DWORD TextHeight = 0;
    std::vector<std::unique_ptr<ButtonStyle>> ButtonStyles;
    UiElementLayout FunctionInfo;
    UiElementLayout FunctionTile;
    UiElementLayout WorkEnvironment;
    UiElementLayout OkButton;
    UiElementLayout CancelButton;
    UiElementLayout DefaultButton;
    std::vector<std::unique_ptr<Line>> Lines;
    std::vector<std::unique_ptr<TextDescription>> TextDescriptions;
};

class CQMXml {
public:
    CQMXml();
    CQMXml(const CQMXml&) = delete;
    CQMXml& operator=(const CQMXml&) = delete;

    static CQMXml& getInstance();

    bool load(const DeviceInfo* deviceInfo);
    std::wstring getXmlFilePath() const;
    // Why the last load could not read the file (the file error or the
    // parser's events with their positions); empty when the file was read,
    // also when it did not describe the device.
    const std::wstring& loadError() const { return m_loadError; }
    // The same for a person: what kept the last load from reading the file,
    // or from using what it read for this device. DETAIL, when given, gets
    // the system's words for Unreadable, and for the kinds after
    // DeviceNotDescribed what the file does wrong, in the file's own text, as
    // in "lists button 7 twice in ...".
    enum class FileProblem {
        None,
        NoDeviceIdentity,                  // no model name to look for: not the file's fault
        Missing, Unreadable, NotWellFormed, // the file could not be read
        // It was read but cannot serve this device:
        DeviceNotDescribed, NoButtons, ButtonListedTwice,
        BadButtonNumber,   // an Id or ButtonEvent that is not a plain number in range
        ButtonEventTwice,  // two buttons on one status bit
        LayoutNotButtons,  // a screen layout's Ids are not exactly the device's buttons
        Incomplete,        // another part of the entry or the file is missing: "lacks ..."
    };
    // The plain numbers a button may carry: Ids print as "Button%d", and a
    // ButtonEvent is a bit of the 32-bit status word.
    static constexpr DWORD MAX_BUTTON_ID = 2147483647;
    static constexpr DWORD MAX_BUTTON_EVENT = 31;
    // TEXT holds only decimal digits and its value is at most MAX.
    static bool plainNumber(const std::wstring& text, DWORD max, DWORD& value);
    // What the file's decimal number form reads TEXT as.
    static DWORD decimal(const std::wstring& text);
    FileProblem loadProblem(std::wstring* detail = nullptr) const;

    bool parseXml(const DeviceInfo& deviceInfo);
    bool parseDevice(const DeviceInfo& deviceInfo);
    bool isFindDevieConfiguration(const DeviceInfo& deviceInfo);
    bool parseFunction();
    bool parseDeviceButton();
    bool parseConfigurationUI();
    bool parseFunctionType();
    bool parseDeviceButtonShapeType();

    // 1 the attribute names the device value, 0 it sets no condition, -1 it excludes it.
    static int compareDeviceAttribute(const std::wstring& attribute, const std::wstring& deviceValue);
    static bool pareseRect(const std::wstring& text, RECT& rect);
    static bool paresePoint(const std::wstring& text, POINT& point);
    static std::vector<std::wstring> splitValues(const std::wstring& text, const wchar_t* delimiters);

    // First record with that Id, or null.
    FuncData* findFunction(DWORD id) const;
    DeviceButton* findDeviceButton(DWORD id) const;

    std::wstring m_normalFunctionIds;
    std::wstring m_winLogonFunctionIds;
    std::wstring m_fnFunctionIds;
    // The three lists as the file writes them (WT_NORMAL, WT_WINLOGON,
    // WT_FN), for a line that names an id: an adjustment rebuilds a list
    // from the ids it reads as.
    std::wstring m_functionIdsAsWritten[WT_COUNT];
    std::vector<std::unique_ptr<DeviceButton>> m_deviceButtons;
    std::vector<std::unique_ptr<Style>> m_styles;
    std::vector<std::unique_ptr<FuncData>> m_functions;
    std::vector<std::unique_ptr<ButtonShape>> m_buttonShapes;
    CXmlDoc m_xml;
    std::wstring m_systemRoot;
    std::wstring m_homeDrive;
    std::wstring m_installPath;
    std::wstring m_configurationVersion;

private:
    std::wstring m_loadError;
    // Why a file that was read does not serve this device.
    FileProblem m_entryProblem = FileProblem::None;
    std::wstring m_entryProblemText;
    // The device's button Ids as the file writes them, for the layouts' lines.
    std::vector<std::pair<DWORD, std::wstring>> m_buttonIdTexts;
    bool layoutHasTheDevicesButtons(const Style& style, const std::vector<std::wstring>& idTexts);
    void noteEntryProblem(FileProblem problem, const std::wstring& text);
    // Logs LINE; PART is what the file lacks, for the person's line.
    void lacks(const wchar_t* line, const std::wstring& part);
    std::wstring childAttribute(const wchar_t* name);
    DWORD childDecimal(const wchar_t* name);
    DWORD childHex(const wchar_t* name);
    std::wstring childText();
    DWORD childTextHeight(DWORD styleHeight);
    void readLayout(UiElementLayout& layout, DWORD styleHeight, bool withTileSize);
    std::wstring replacePlaceholders(const std::wstring& appPath) const;
    bool parseStyleBody(Style& style);
};
