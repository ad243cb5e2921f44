/*
 * Implements the icon device button. create makes an icon window with the next process-wide id and
 * hooks onClicked, which hands copies of the three current records to the device listeners. A
 * picture comes from the skin's size folders: the folder that best covers the orientation-0
 * rectangle is chosen, then the function's picture in it is loaded. moveToOrientationRect turns
 * that rectangle for the display and moves the window.
 */
#include "HvnDeviceButtonIcon.h"

#include "CHVLog.h"
#include "FunctionPicture.h"
#include "HvnTheme.h"
#include "TunewellGlobals.h"
#include "WlPaint.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace {

// Control id of the next device button window of the process.
UINT gNextDeviceButtonId = HvnDeviceButtonIcon::FIRST_CONTROL_ID;

} // namespace

HvnDeviceButtonIcon::HvnDeviceButtonIcon() = default;

HvnDeviceButtonIcon::~HvnDeviceButtonIcon()
{
    HvnFunctionIcon::destroy();
}

bool HvnDeviceButtonIcon::create(const RECT&, HWND parent, int)
{
    // Ids count up from FIRST_CONTROL_ID on each call; a call that fails still uses up its id.
    UINT id = gNextDeviceButtonId++;
    if (!HvnFunctionIcon::create(parent, id)) {
        gLog.log(L"HvnDeviceButtonIcon::create HvnFunctionIcon::create fail, buttonid:%d pParentWnd:%p", m_buttonId,
                 static_cast<void*>(parent));
        return false;
    }
    HvnFunctionIcon::addClickListener(&HvnDeviceButtonIcon::onClicked, this);
    return true;
}

void HvnDeviceButtonIcon::onClicked(void* context)
{
    HvnDeviceButtonIcon* self = static_cast<HvnDeviceButtonIcon*>(context);
    // A copy: a listener may add listeners.
    std::vector<ClickListener> listeners = self->m_deviceClickListeners;
    for (const ClickListener& l : listeners) {
        // Each listener gets fresh copies, so changes one listener makes to its records never
        // reach the next.
        FuncData normal = self->m_currentNormal, winlogon = self->m_currentWinlogon, fn = self->m_currentFn;
        if (l.callback)
            l.callback(l.context, static_cast<DWORD>(self->m_buttonId), &normal, &winlogon, &fn);
    }
}

void HvnDeviceButtonIcon::destory()
{
    if (m_hwnd)
        wl::unregisterTouchWindow(m_hwnd);
    HvnFunctionIcon::destroy();
}

bool HvnDeviceButtonIcon::enable(bool on)
{
    m_enabled = on;
    EnableWindow(m_hwnd, on ? TRUE : FALSE);
    return true;
}

bool HvnDeviceButtonIcon::isEnaled()
{
    return m_enabled;
}

bool HvnDeviceButtonIcon::select(bool on)
{
    // The selected flag and the visual state are set together, and the repaint shows the selected
    // frame at once.
    setSelected(on);
    setState(on ? STATE_SELECTED : STATE_NORMAL);
    wl::repaint(m_hwnd);
    return true;
}

bool HvnDeviceButtonIcon::isSelected()
{
    return HvnFunctionIcon::isSelected();
}

bool HvnDeviceButtonIcon::setProgramable(bool on)
{
    m_isProgramable = on;
    m_programmable = on;
    return true;
}

bool HvnDeviceButtonIcon::isProgramable()
{
    return m_isProgramable;
}

bool HvnDeviceButtonIcon::moveToOrientationRect(int orientation)
{
    RECT r = {};
    // The stored orientation-0 rectangle is always the one turned, so repeated calls never add up
    // turns. An orientation outside 0..3 is logged and the window stays where it is.
    if (!orientationRect(m_rects[0], orientation, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), r)) {
        gLog.log(L"HvnDeviceButtonIcon::moveToOrientationRect fail, orientation:%d", orientation);
        return false;
    }
    m_rects[orientation] = r;
    MoveWindow(m_hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return true;
}

bool HvnDeviceButtonIcon::setShowFunction(const FuncData& record)
{
    m_showFunction = record;
    if (!showFunction(record)) {
        gLog.log(L"HvnDeviceButtonIcon::setShowFunction showFunction fail");
        return false;
    }
    return true;
}

bool HvnDeviceButtonIcon::showFunction(const FuncData& record)
{
    // The folder is matched to the unturned rectangle, so the same size folder serves every
    // orientation.
    std::wstring folder = getMatchedSizeFolderName(getSkinSizeFolders(), m_rects[0]);
    std::wstring path = getFunctionPicturePath(record, folder);
    if (!setPicture(path)) {
        gLog.log(L"HvnDeviceButtonIcon::showFunction HvnFunctionIcon::setImage fail, imagePath:%s", path.c_str());
        return false;
    }
    wl::repaint(m_hwnd);
    return true;
}

void HvnDeviceButtonIcon::setTextHeight(int height)
{
    m_textHeight = height;
}

int HvnDeviceButtonIcon::getTextHeight()
{
    return m_textHeight;
}

bool HvnDeviceButtonIcon::setTheme(int mode)
{
    m_hoverFrameColor = 0xFFFFFF;
    m_pressedFrameColor = hvn::background(mode);
    m_selectedFrameColor = hvn::isLight(mode) ? 0x000000 : hvn::SELECTION_DARK;
    m_hoverFrameWidth = 2;
    m_pressedFrameWidth = 4;
    m_selectedFrameWidth = 12;
    m_themeMode = mode;
    return true;
}

void HvnDeviceButtonIcon::setExcludeFunctionIds(const std::wstring& ids)
{
    m_excludeFunctionIds = ids;
}

std::wstring HvnDeviceButtonIcon::getExcludeFunctionIds()
{
    return m_excludeFunctionIds;
}

std::vector<std::wstring> HvnDeviceButtonIcon::getSkinSizeFolders(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = fd.cFileName;
        // Only subdirectories count, without the dot entries; plain files are skipped.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // The file system's own order differs between systems.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        int c = _wcsicmp(a.c_str(), b.c_str());
        // Case-blind order comes first. Names equal apart from case are then split by exact
        // comparison, so the order is total.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::vector<std::wstring> HvnDeviceButtonIcon::getSkinSizeFolders()
{
    return getSkinSizeFolders(gExeFolderPath + L"\\Skin\\Tile");
}

std::wstring HvnDeviceButtonIcon::getMatchedSizeFolderName(const std::vector<std::wstring>& folders, const RECT& rect)
{
    // 64-bit values keep the width, height and excess sums from overflowing for any RECT.
    long long w = static_cast<long long>(rect.right) - rect.left;
    long long h = static_cast<long long>(rect.bottom) - rect.top;
    const std::wstring* best = nullptr;
    long long bestExcess = 0;
    for (const std::wstring& name : folders) {
        std::vector<std::wstring> parts = splitString(name, L'x');
        if (parts.size() != 2)
            continue;
        long long W = _wtoi(parts[0].c_str());
        long long H = _wtoi(parts[1].c_str());
        // A folder qualifies only if it is at least as large as the button both ways. A
        // non-numeric part reads as 0 and fails unless the button has no extent in that direction.
        if (W < w || H < h)
            continue;
        long long excess = (W - w) + (H - h);
        // Strict less-than keeps the earlier folder on a tie. For a 60x60 button, "64x64" (excess
        // 8) beats "100x60" (excess 40). Between "62x64" and "64x62", both excess 6, the one
        // sorted first, "62x64", wins.
        if (!best || excess < bestExcess) {
            best = &name;
            bestExcess = excess;
        }
    }
    if (!best) {
        gLog.log(L"HvnDeviceButtonIcon::getMatchedSizeFolderName fail, do not find same size folder, "
                 L"deviceButtonWidth: %d, deviceButtonHeight:%d",
                 static_cast<int>(w), static_cast<int>(h));
        // Gives an empty name when no folder covers the button; the picture path is then built
        // with an empty folder.
        return std::wstring();
    }
    return *best;
}

bool HvnDeviceButtonIcon::orientationRect(const RECT& r, int orientation, int cx, int cy, RECT& out)
{
    switch (orientation) {
    case 0:
        out = r;
        return true;
    case 1:
        // Quarter turn, width and height swap: on a 1920-wide screen, {10,20,110,70} becomes
        // {1850,10,1900,110}.
        out = RECT{cx - r.bottom, r.left, cx - r.top, r.right};
        return true;
    case 2:
        out = RECT{cx - r.right, cy - r.bottom, cx - r.left, cy - r.top};
        return true;
    case 3:
        // Uses the screen height: with cy 1080, {10,20,110,70} becomes {20,970,70,1070}.
        out = RECT{r.top, cy - r.right, r.bottom, cy - r.left};
        return true;
    default:
        return false;
    }
}
