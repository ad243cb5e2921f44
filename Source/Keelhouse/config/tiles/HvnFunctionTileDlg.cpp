/*
 * Hosts the tile panel and a skinned vertical scroll bar in one window. create needs the panel's
 * data already given through loadData, because the panel builds its tiles from that data. showAt
 * lays the panel out and sets the bar's range to the panel's height and its page to the window's
 * height. The bar, the wheel and the panel's touch drags all end in scrollTo. scrollTo clamps a
 * position to the bar's range and moves the panel up by that many pixels. WM_CTLCOLORDLG returns
 * the background brush for the current theme.
 */
#include "HvnFunctionTileDlg.h"

#include "CHVLog.h"
#include "HvnTheme.h"
#include "TunewellGlobals.h"
#include "WlTouch.h"

HvnFunctionTileDlg::HvnFunctionTileDlg() : m_themeMode(0) {}

bool HvnFunctionTileDlg::create(HWND parent, const RECT& rect)
{
    // Children move while scrolling: they are clipped out of the window's own painting.
    if (!Window::create(0, L"", 0x5000010D | WS_CLIPCHILDREN, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent, ID_TILE_WINDOW, L"#32770")) {
        gLog.log(L"HvnFunctionTileDlg::create CreateEx fail GetLastError=%d", GetLastError());
        return false;
    }
    // A failed touch registration fails create, before the brushes, panel and bar are made.
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnFunctionTileDlg::create RegisterTouchWindow fail GetLastError=%d", GetLastError());
        return false;
    }
    m_brushTileLayerBkDark.reset(CreateSolidBrush(hvn::BACKGROUND_DARK));
    if (!m_brushTileLayerBkDark) {
        gLog.log(L"HvnFunctionTileDlg::create m_brushTileLayerBkDark.CreateSolidBrush fail GetLastError=%d",
                 GetLastError());
        return false;
    }
    m_brushTileLayerBkLight.reset(CreateSolidBrush(hvn::BACKGROUND_LIGHT));
    if (!m_brushTileLayerBkLight) {
        gLog.log(L"HvnFunctionTileDlg::create m_brushTileLayerBkLight.CreateSolidBrush fail GetLastError=%d",
                 GetLastError());
        return false;
    }
    // panel.create builds every tile from the data passed to loadData; without that data it fails.
    if (!m_hvnFunctionTilePanel.create(this)) {
        gLog.log(L"HvnFunctionTileDlg::create createPanel fail");
        return false;
    }
    if (!createScrollBar()) {
        gLog.log(L"HvnFunctionTileDlg::create createScrollBar fail");
        return false;
    }
    return true;
}

bool HvnFunctionTileDlg::createScrollBar()
{
    RECT c;
    GetClientRect(m_hwnd, &c);
    // The bar first takes SCROLL_BAR_WIDTH at the right edge, then is resized to the skin's part
    // size once that is known.
    RECT r = {c.right - SCROLL_BAR_WIDTH, c.top, c.right, c.bottom};
    if (!m_scrollBar.create(m_hwnd, ID_SCROLL_BAR, WS_CHILD | WS_VISIBLE | SBS_VERT | SBS_RIGHTALIGN, r))
        return false;
    std::wstring path = gExeFolderPath + L"\\Skin\\Scrollbar\\Scrollbar.bmp";
    HBITMAP skin = static_cast<HBITMAP>(
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_LOADMAP3DCOLORS));
    if (!skin) {
        gLog.log(L"HvnFunctionTileDlg::createScrollBar LoadImage fail, szSkinFolderPath=%s GetLastError=%d",
                 path.c_str(), GetLastError());
        if (gMissingSkinFile.empty())
            gMissingSkinFile = path;
        return false;
    }
    m_scrollBar.setSkin(skin);
    int thickness = m_scrollBar.getPartSize();
    // A part size of 0 keeps the first width.
    if (thickness > 0)
        MoveWindow(m_scrollBar.hwnd(), c.right - thickness, c.top, thickness, c.bottom - c.top, TRUE);
    return true;
}

bool HvnFunctionTileDlg::showAt(const RECT& rect, int themeMode)
{
    setTheme(themeMode);
    MoveWindow(m_hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    // Layout runs before the panel's rectangle is read, because layoutTiles sets the panel's
    // height.
    m_hvnFunctionTilePanel.layoutTiles();
    RECT c;
    GetClientRect(m_hwnd, &c);
    // Here the bar gets SCROLL_BAR_WIDTH again, the same width that layoutTiles leaves free beside
    // the panel.
    MoveWindow(m_scrollBar.hwnd(), c.right - SCROLL_BAR_WIDTH, c.top, SCROLL_BAR_WIDTH, c.bottom - c.top, TRUE);
    RECT p;
    GetWindowRect(m_hvnFunctionTilePanel.hwnd(), &p);
    // The range's maximum is inclusive: the last position shows the panel's last row of pixels at the bottom edge.
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Example: a 1000-pixel panel in a 400-pixel window gives nMax 999 and page 400, so positions
    // reach 600, which shows rows 600..999.
    si.nMax = (p.bottom - p.top) - 1;
    si.nPage = static_cast<UINT>(c.bottom - c.top);
    // layoutTiles put the panel at the top of the window, which matches position 0.
    si.nPos = 0;
    SendMessageW(m_scrollBar.hwnd(), SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
    // The bar shows only when layoutTiles found the panel taller than the window. A hidden bar
    // also turns off OnVScroll, OnMouseWheel and dragBy.
    ShowWindow(m_scrollBar.hwnd(), m_hvnFunctionTilePanel.isScrollNeeded() ? SW_SHOW : SW_HIDE);
    ShowWindow(m_hwnd, SW_SHOW);
    return true;
}

void HvnFunctionTileDlg::setTheme(int themeMode)
{
    m_themeMode = themeMode;
    m_hvnFunctionTilePanel.setTheme(themeMode);
    // Before the window exists, only the mode is stored and passed to the panel.
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, TRUE);
}

void HvnFunctionTileDlg::destroyAll()
{
    // Order: the bar, then the panel with its tiles, then the brushes, and this window last.
    m_scrollBar.destroy();
    m_hvnFunctionTilePanel.destroyAll();
    m_brushTileLayerBkDark.reset();
    m_brushTileLayerBkLight.reset();
    destroy();
}

bool HvnFunctionTileDlg::isScrollBarVisible() const
{
    // False when the bar has no window.
    return m_scrollBar.hwnd() && IsWindowVisible(m_scrollBar.hwnd());
}

int HvnFunctionTileDlg::getScrollPosition() const
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    SendMessageW(m_scrollBar.hwnd(), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
    return si.nPos;
}

void HvnFunctionTileDlg::scrollTo(int position)
{
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    SendMessageW(m_scrollBar.hwnd(), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
    // The requested position is clamped to the bar's current range and page.
    int pos = CSkinScrollBar::clampPosition(position, si.nMin, si.nMax, static_cast<int>(si.nPage));
    si.fMask = SIF_POS;
    si.nPos = pos;
    SendMessageW(m_scrollBar.hwnd(), SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
    HWND panel = m_hvnFunctionTilePanel.hwnd();
    RECT r;
    GetWindowRect(panel, &r);
    // Screen coordinates are turned into this window's coordinates so the panel keeps its x. Its
    // top becomes -pos: position 120 puts the panel's top 120 pixels above the window.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(panel, r.left, -pos, r.right - r.left, r.bottom - r.top, TRUE);
}

void HvnFunctionTileDlg::OnVScroll(UINT code, int thumbPosition, HWND bar)
{
    // Requests from another bar, or while the bar is hidden, change nothing.
    if (bar != m_scrollBar.hwnd() || !isScrollBarVisible())
        return;
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    SendMessageW(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
    int pos = si.nPos;
    switch (code) {
    // A line is 8 pixels and a page is the bar's page. SB_THUMBTRACK gives an absolute position.
    // Any other code keeps the position, and scrollTo reapplies it.
    case SB_LINEUP: pos -= 8; break;
    case SB_LINEDOWN: pos += 8; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK: pos = thumbPosition; break;
    default: break;
    }
    scrollTo(pos);
}

void HvnFunctionTileDlg::OnMouseWheel(short delta)
{
    if (!isScrollBarVisible())
        return;
    // One notch at a time; anything else (two notches at once, fine wheels) is ignored.
    if (delta == -WHEEL_DELTA)
        scrollTo(getScrollPosition() + 16);
    else if (delta == WHEEL_DELTA)
        scrollTo(getScrollPosition() - 16);
}

LRESULT HvnFunctionTileDlg::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_VSCROLL:
    {
        // HIWORD carries at most 65535.
        int position = HIWORD(wParam);
        // The message's 16-bit field cannot carry tall panels: while our bar
        // drags, its own track position is the full value.
        if (LOWORD(wParam) == SB_THUMBTRACK && reinterpret_cast<HWND>(lParam) == m_scrollBar.hwnd()) {
            SCROLLINFO si = {};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            SendMessageW(m_scrollBar.hwnd(), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
            // A track position of -1 keeps the message's own value.
            if (si.nTrackPos != -1)
                position = si.nTrackPos;
        }
        OnVScroll(LOWORD(wParam), position, reinterpret_cast<HWND>(lParam));
        return 0;
    }
    case WM_MOUSEWHEEL:
        OnMouseWheel(static_cast<short>(HIWORD(wParam)));
        return 0;
    case WM_CTLCOLORDLG:
        // Only this window's own request gets a brush; anything else goes to the default handling.
        if (reinterpret_cast<HWND>(lParam) == m_hwnd)
            return reinterpret_cast<LRESULT>(hvn::isLight(m_themeMode) ? m_brushTileLayerBkLight.get()
                                                                      : m_brushTileLayerBkDark.get());
        break;
    default:
        break;
    }
    return Window::windowProc(msg, wParam, lParam);
}
