/*
 * Makes the tiles of the function panel and handles their input and drawing. Each tile is a Static
 * window holding a function record, its picture and its caption. A mouse press and release that
 * m_press counts as a click passes the record to the click listeners. Touch moves drag the panel
 * and mark the tile as moved, so the next release is not a click. All tiles share the id counter
 * and the last touch y kept in this file, and selection draws a wide dotted frame in the theme's
 * selection color.
 */
#include "HvnFunctionTile.h"

#include "CHVLog.h"
#include "FunctionPicture.h"
#include "HvnFunctionTileDlg.h"
#include "HvnFunctionTilePanel.h"

#include <cstdlib>

namespace {

// Control ids of tiles: counted up for every tile the program makes.
UINT gNextTileId = 0x2000;
// The last touch y of every tile, in tile-window coordinates.
int gTileLastTouchY = 0;

} // namespace

HvnFunctionTile::HvnFunctionTile()
    : m_panel(nullptr), m_bmpWidth(0), m_bmpHeight(0), m_record(nullptr), m_textHeight(0), m_state(STATE_NORMAL),
      m_tracking(false), m_selected(false), m_moved(false), m_themeMode(0), m_captionColor(0xFFFFFF),
      m_selectionColor(hvn::SELECTION_DARK)
{
}

bool HvnFunctionTile::create(HvnFunctionTilePanel* panel, FuncData* record, const std::wstring& tileSize,
                             int textHeight)
{
    m_panel = panel;
    m_record = record;
    m_tileSize = tileSize;
    m_textHeight = textHeight;
    // The caption is set before the image is loaded, so a tile whose load fails still has it.
    m_caption = record ? record->Name : std::wstring();
    if (!record || !loadImage(*record, tileSize)) {
        gLog.log(L"HvnFunctionTile::create loadImage fail FunctionCode=%d tileSize=%s",
                 record ? static_cast<int>(record->FunctionCode) : -1, tileSize.c_str());
        return false;
    }
    // The id is taken from the counter before the checks, so a failed creation still uses one up.
    UINT id = gNextTileId++;
    if (!panel || !Window::create(0, L"", 0x5000010D, 0, 0, 0, 0, panel->hwnd(), id, L"Static")) {
        gLog.log(L"HvnFunctionTile::create Create fail, NULL == pWndTilePanel nTileIdd=%d left=%d top=%d right=%d "
                 L"bottom=%d",
                 id, 0, 0, 0, 0);
        return false;
    }
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnFunctionTile::create RegisterTouchWindow fail, GetLastError=%d", GetLastError());
        return false;
    }
    return true;
}

bool HvnFunctionTile::loadImage(const FuncData& record, const std::wstring& tileSize)
{
    // Tiles show the picture without parameter.
    FuncData plain = record;
    plain.AppParameter.clear();
    std::wstring path = getFunctionPicturePath(plain, tileSize);
    // Image and size are cleared first, so a failed load leaves the tile with no image and a 0x0
    // size, which paint fills with the theme background.
    m_image.reset();
    m_bmpWidth = m_bmpHeight = 0;
    if (!m_image.load(path)) {
        gLog.log(L"HvnFunctionTile::loadImage m_image.Load fail, picPath=%s", path.c_str());
        return false;
    }
    m_bmpWidth = m_image.width();
    m_bmpHeight = m_image.height();
    return true;
}

void HvnFunctionTile::setTheme(int themeMode)
{
    m_themeMode = themeMode;
    m_captionColor = hvn::isLight(themeMode) ? 0x000000 : 0xFFFFFF;
    m_selectionColor = hvn::isLight(themeMode) ? 0x000000 : hvn::SELECTION_DARK;
}

void HvnFunctionTile::select(bool selected)
{
    // m_selected is kept apart from m_state so that WM_MOUSELEAVE can return to the selected look
    // after a hover.
    m_selected = selected;
    m_state = selected ? STATE_SELECTED : STATE_NORMAL;
    wl::repaint(m_hwnd);
}

LRESULT HvnFunctionTile::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    if (handlePaint(msg, wParam, lParam, r))
        return r;
    // The network switches' tiles are disabled: neither mouse nor touch chooses them.
    bool enabled = IsWindowEnabled(m_hwnd) != FALSE;
    switch (msg) {
    case WM_MOUSEMOVE:
        if (!enabled)
            break;
        m_press.move(wl::inClient(m_hwnd, lParam));
        if (!m_tracking) {
            m_tracking = wl::trackMouseLeave(m_hwnd);
            m_state = STATE_HOVER;
            wl::repaint(m_hwnd);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!enabled)
            break;
        m_press.down();
        // The capture sends the release here even when the pointer has left the tile.
        SetCapture(m_hwnd);
        m_state = STATE_PRESSED;
        m_moved = false;
        wl::repaint(m_hwnd);
        break;
    case WM_LBUTTONUP: {
        if (!enabled)
            break;
        bool click = m_press.up(wl::inClient(m_hwnd, lParam));
        if (GetCapture() == m_hwnd)
            ReleaseCapture();
        // A press during which touch moved the panel ends without a click; m_moved was cleared at
        // the press.
        if (m_moved) {
            m_state = STATE_NORMAL;
            wl::repaint(m_hwnd);
        } else if (click) {
            // The listeners are called on a copy, so one that changes the list cannot disturb the
            // loop. Listeners with no callback are skipped.
            std::vector<HvnTileClickListener> copy = m_clickListeners;
            for (const HvnTileClickListener& l : copy)
                if (l.callback)
                    l.callback(l.context, m_record);
        }
        break;
    }
    case WM_CAPTURECHANGED:
        // This case does not check the enabled state: m_press is told of a lost capture in any
        // case.
        m_press.captureLost();
        break;
    case WM_MOUSELEAVE:
        m_press.leave();
        m_tracking = false;
        m_state = m_selected ? STATE_SELECTED : STATE_NORMAL;
        wl::repaint(m_hwnd);
        break;
    case WM_TOUCH:
        if (!enabled)
            break;
        return handleTouch(wParam, lParam);
    default:
        break;
    }
    return HvnControl::windowProc(msg, wParam, lParam);
}

void HvnFunctionTile::onContacts(const std::vector<wl::TouchContact>& contacts)
{
    HvnFunctionTileDlg* dlg = m_panel ? m_panel->tileDlg() : nullptr;
    // Touch points are taken in the tile dialog's client coordinates when the panel has a dialog,
    // and otherwise in the tile's own.
    HWND frame = dlg ? dlg->hwnd() : m_hwnd;
    for (const wl::TouchContact& c : contacts) {
        POINT p = c.screen;
        ScreenToClient(frame, &p);
        if (c.phase == wl::TouchContact::Down) {
            gTileLastTouchY = p.y;
        } else if (c.phase == wl::TouchContact::Move) {
            // Example: last y 100, new y 103. dy is 3, which marks the tile moved and drags the
            // panel by 3; a 1-pixel step drags the panel without marking a move.
            int dy = p.y - gTileLastTouchY;
            if (std::abs(dy) > 2)
                m_moved = true;
            if (dy != 0 && m_panel)
                m_panel->dragBy(dy);
            // gTileLastTouchY is one value for all tiles, so the next contact on any tile measures
            // from here.
            gTileLastTouchY = p.y;
        }
    }
}

void HvnFunctionTile::paint(HDC dc, const RECT& client)
{
    int W = client.right - client.left, H = client.bottom - client.top;
    {
        Gdiplus::Graphics g(dc);
        if (m_image) {
            // Tiles are opaque: copied, not blended.
            g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            g.DrawImage(m_image.get(), client.left, client.top, W, H);
        } else {
            Gdiplus::SolidBrush bk(hvn::argb(hvn::background(m_themeMode)));
            g.FillRectangle(&bk, client.left, client.top, W, H);
        }
    }
    // The caption height is an eighth of the tile plus one. For example, a 160-pixel tile gives
    // 21, drawn at x 12 and y 160-21-6 = 133.
    int ch = H / 8 + 1;
    if (!m_caption.empty()) {
        wl::Font font(hvn::createFont(ch, FW_BOLD));
        wl::Selection sel(dc, font.get());
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColor = SetTextColor(dc, m_captionColor);
        TextOutW(dc, ch / 2 + 2, H - ch - 6, m_caption.c_str(), static_cast<int>(m_caption.size()));
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
    }
    HPEN pen = nullptr;
    LOGBRUSH lb = {BS_SOLID, 0, 0};
    switch (m_state) {
    case STATE_HOVER:
        pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
        break;
    case STATE_PRESSED:
        pen = CreatePen(PS_SOLID, 3, hvn::background(m_themeMode));
        break;
    case STATE_SELECTED:
        // A wide dotted line needs a geometric pen.
        lb.lbColor = m_selectionColor;
        pen = ExtCreatePen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_FLAT, 13, &lb, 0, nullptr);
        break;
    default:
        break;
    }
    if (pen) {
        wl::Pen holder(pen);
        wl::Selection selPen(dc, pen);
        // The null brush leaves the inside alone, so Rectangle draws only the frame over the
        // picture.
        wl::Selection selBrush(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
}
