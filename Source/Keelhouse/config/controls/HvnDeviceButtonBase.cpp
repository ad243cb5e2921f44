/*
 * Implements the device button base: three current records chosen by work environment, a shown
 * record, a programmable flag, a theme mode and device click listeners. Most virtual operations
 * here only log that they are base versions and return false, zero or an empty string.
 * setProgramable, isProgramable, setShowFunction and setTheme work on the stored fields.
 */
#include "HvnDeviceButtonBase.h"

#include "CHVLog.h"

// The button id stays -1 until a layer assigns one; the four orientation rectangles start zeroed.
HvnDeviceButtonBase::HvnDeviceButtonBase()
    : m_orientation(0), m_enabled(false), m_isProgramable(false), m_rects(), m_buttonId(-1), m_themeMode(0)
{
}

HvnDeviceButtonBase::~HvnDeviceButtonBase() = default;

// Returns a pointer into this object, so callers can change the record in place while the object
// lives. An unknown environment is logged and gives null.
FuncData* HvnDeviceButtonBase::getCurrentFunction(int workEnvironmentType)
{
    switch (workEnvironmentType) {
    case WT_NORMAL:
        return &m_currentNormal;
    case WT_WINLOGON:
        return &m_currentWinlogon;
    case WT_FN:
        return &m_currentFn;
    default:
        gLog.log(L"HvnDeviceButtonBase::getCurrentFunction fail, workEnvironmentType=%d", workEnvironmentType);
        return nullptr;
    }
}

// Copies RECORD into the environment's slot; an unknown environment is logged and nothing changes.
void HvnDeviceButtonBase::setCurrentFunction(int workEnvironmentType, const FuncData& record)
{
    switch (workEnvironmentType) {
    case WT_NORMAL:
        m_currentNormal = record;
        break;
    case WT_WINLOGON:
        m_currentWinlogon = record;
        break;
    case WT_FN:
        m_currentFn = record;
        break;
    default:
        gLog.log(L"HvnDeviceButtonBase::setCurrentFunction fail, workEnvironmentType=%d", workEnvironmentType);
        break;
    }
}

bool HvnDeviceButtonBase::create(const RECT&, HWND, int)
{
    // The base version only logs and fails; a concrete button overrides it.
    gLog.log(L"HvnDeviceButtonBase::create fail, this virtual function");
    return false;
}

void HvnDeviceButtonBase::destory()
{
    gLog.log(L"HvnDeviceButtonBase::destory fail, this virtual function");
}

bool HvnDeviceButtonBase::enable(bool)
{
    gLog.log(L"HvnDeviceButtonBase::enable fail, this virtual function");
    return false;
}

bool HvnDeviceButtonBase::isEnaled()
{
    gLog.log(L"HvnDeviceButtonBase::isEnaled fail, this virtual function");
    return false;
}

bool HvnDeviceButtonBase::select(bool)
{
    gLog.log(L"HvnDeviceButtonBase::select fail, this virtual function");
    return false;
}

bool HvnDeviceButtonBase::isSelected()
{
    gLog.log(L"HvnDeviceButtonBase::isSelected fail, this virtual function");
    return false;
}

bool HvnDeviceButtonBase::setProgramable(bool on)
{
    // Only the flag here; HvnDeviceButtonIcon also copies it into the flag its frame drawing
    // reads.
    m_isProgramable = on;
    return true;
}

bool HvnDeviceButtonBase::isProgramable()
{
    return m_isProgramable;
}

bool HvnDeviceButtonBase::moveToOrientationRect(int)
{
    gLog.log(L"HvnDeviceButtonBase::moveToOrientationRect fail, this virtual function");
    return false;
}

bool HvnDeviceButtonBase::setShowFunction(const FuncData& record)
{
    m_showFunction = record;
    return true;
}

void HvnDeviceButtonBase::setTextHeight(int)
{
    gLog.log(L"HvnDeviceButtonBase::setTextHeight fail, this virtual function");
}

int HvnDeviceButtonBase::getTextHeight()
{
    gLog.log(L"HvnDeviceButtonBase::getTextHeight fail, this virtual function");
    return 0;
}

bool HvnDeviceButtonBase::setTheme(int mode)
{
    // Only the mode is recorded; the icon button also sets its frame colours and widths.
    m_themeMode = mode;
    return true;
}

void HvnDeviceButtonBase::setExcludeFunctionIds(const std::wstring&)
{
    gLog.log(L"HvnDeviceButtonBase::setExcludeFunctionIds fail, this virtual function");
}

std::wstring HvnDeviceButtonBase::getExcludeFunctionIds()
{
    gLog.log(L"HvnDeviceButtonBase::getExcludeFunctionIds fail, this virtual function");
    return std::wstring();
}

void HvnDeviceButtonBase::addClickListener(ClickCallback callback, void* context)
{
    // Listeners keep the order they were added in, and a duplicate is stored again.
    m_deviceClickListeners.push_back(ClickListener{callback, context});
}
