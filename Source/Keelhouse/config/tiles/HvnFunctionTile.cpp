/*
 * Builds and draws one function's tile. create loads the record's picture for the tile size first,
 * and only then makes a child window of the panel with the next free id and registers it for
 * touch. windowProc ignores mouse input on a disabled tile. When the base control reports a
 * captured press as released, it hands the record to every click listener. Touch contacts drag the
 * panel through one y value shared by all tiles. paint draws the picture or the theme background,
 * then the caption fitted by fittedCaption and cached per tile size, then a frame chosen by state
 * that is clipped around the caption.
 */
#include "HvnFunctionTile.h"

#include <algorithm>

#include "CHVLog.h"
#include "FunctionPicture.h"
#include "HvnFunctionTileDlg.h"
#include "HvnFunctionTilePanel.h"
#include "TunewellGlobals.h"

#include <cstdlib>

namespace {

// Control ids of tiles: counted up for every tile the program makes.
UINT gNextTileId = 0x2000;
// The last touch y of every tile, in tile-window coordinates.
int gTileLastTouchY = 0;

} // namespace

// The fitted size starts at -1 so that any real tile size differs from it and fills the caption
// cache afresh.
HvnFunctionTile::HvnFunctionTile()
    : m_panel(nullptr), m_bmpWidth(0), m_bmpHeight(0), m_record(nullptr), m_textHeight(0), m_fittedWidth(-1),
      m_fittedHeight(-1), m_captionKeepWords(0), m_themeMode(0),
      m_captionColor(0xFFFFFF), m_selectionColor(hvn::SELECTION_DARK)
{
}

bool HvnFunctionTile::create(HvnFunctionTilePanel* panel, FuncData* record, const std::wstring& tileSize,
                             int textHeight)
{
    m_panel = panel;
    m_record = record;
    m_tileSize = tileSize;
    m_textHeight = textHeight;
    m_caption = record ? record->Name : std::wstring();
    // The picture is loaded before the window is made, so a tile whose picture fails never gets a
    // window. A null record is logged with -1 as its code.
    if (!record || !loadImage(*record, tileSize)) {
        gLog.log(L"HvnFunctionTile::create loadImage fail FunctionCode=0x%04x tileSize=%s",
                 record ? static_cast<int>(record->FunctionCode) : -1, tileSize.c_str());
        return false;
    }
    // The id is taken before the panel check, so a failed creation still uses up an id.
    UINT id = gNextTileId++;
    if (!panel || !Window::create(0, L"", 0x5000010D, 0, 0, 0, 0, panel->hwnd(), id, L"Static")) {
        gLog.log(L"HvnFunctionTile::create Create fail, NULL == pWndTilePanel nTileIdd=%d left=%d top=%d right=%d "
                 L"bottom=%d",
                 id, 0, 0, 0, 0);
        return false;
    }
    // create's result is the result of the touch registration.
    return registerForTouch(L"HvnFunctionTile::create RegisterTouchWindow fail, GetLastError=%d");
}

bool HvnFunctionTile::loadImage(const FuncData& record, const std::wstring& tileSize)
{
    // Tiles show the picture without parameter.
    FuncData plain = record;
    plain.AppParameter.clear();
    std::wstring path = getFunctionPicturePath(plain, tileSize);
    // Cleared before loading, so after a failure the tile has no picture and a 0 x 0 size, and
    // layoutTiles and distinguishCaptions see those zeros.
    m_image.reset();
    m_bmpWidth = m_bmpHeight = 0;
    if (!m_image.load(path)) {
        gLog.log(L"HvnFunctionTile::loadImage m_image.Load fail, picPath=%s", path.c_str());
        // Only the first missing file is remembered; later failures leave gMissingSkinFile as it
        // is.
        if (gMissingSkinFile.empty())
            gMissingSkinFile = path;
        return false;
    }
    m_bmpWidth = m_image.width();
    m_bmpHeight = m_image.height();
    return true;
}

void HvnFunctionTile::setTheme(int themeMode)
{
    m_themeMode = themeMode;
    // A light theme gives a black caption and a black selection frame; any other theme gives a
    // white caption and hvn::SELECTION_DARK.
    m_captionColor = hvn::isLight(themeMode) ? 0x000000 : 0xFFFFFF;
    m_selectionColor = hvn::isLight(themeMode) ? 0x000000 : hvn::SELECTION_DARK;
}

void HvnFunctionTile::select(bool selected)
{
    m_selected = selected;
    // Selecting or deselecting replaces any hover or pressed state, and the next repaint shows the
    // new frame.
    m_state = selected ? STATE_SELECTED : STATE_NORMAL;
    wl::repaint(m_hwnd);
}

LRESULT HvnFunctionTile::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The network switches' tiles are disabled: neither mouse nor touch chooses them.
    bool enabled = IsWindowEnabled(m_hwnd) != FALSE;
    switch (msg) {
    case WM_MOUSEMOVE:
        if (!enabled)
            break;
        trackHover(lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!enabled)
            break;
        pressWithCapture();
        break;
    case WM_LBUTTONUP: {
        if (!enabled)
            break;
        if (releaseCapturedPress(lParam)) {
            // The listeners are iterated over a copy, so a callback that adds a listener cannot
            // invalidate the loop.
            std::vector<HvnTileClickListener> copy = m_clickListeners;
            for (const HvnTileClickListener& l : copy)
                if (l.callback)
                    l.callback(l.context, m_record);
        }
        break;
    }
    case WM_CAPTURECHANGED:
        m_press.captureLost();
        break;
    case WM_TOUCH:
        // Past the control's own touch handling.
        if (!enabled)
            return wl::Window::windowProc(msg, wParam, lParam);
        break;
    default:
        break;
    }
    return HvnPressableControl::windowProc(msg, wParam, lParam);
}

void HvnFunctionTile::onContacts(const std::vector<wl::TouchContact>& contacts)
{
    HvnFunctionTileDlg* dlg = m_panel ? m_panel->tileDlg() : nullptr;
    // When the tile dialog is reachable, y is measured in its window, as the panel measures it.
    // Otherwise the tile's own window is used.
    HWND frame = dlg ? dlg->hwnd() : m_hwnd;
    for (const wl::TouchContact& c : contacts) {
        int dy = 0;
        if (!hvn::followSlide(c, frame, gTileLastTouchY, dy))
            continue;
        // Only a step of more than 2 pixels marks the press as moved: dy = 3 sets m_moved, dy = 2
        // does not. Both steps still drag the panel.
        if (std::abs(dy) > 2)
            m_moved = TRUE;
        if (dy != 0 && m_panel)
            m_panel->dragBy(dy);
    }
}

namespace {

// The room a frame leaves round the caption's ink.
const int CAPTION_GAP = 2;

// The DC's state (its clipping above all) put back when it goes.
class SavedDc {
public:
    // SaveDC returns 0 on failure; the destructor then restores nothing.
    explicit SavedDc(HDC dc) : m_dc(dc), m_saved(SaveDC(dc)) {}
    ~SavedDc()
    {
        if (m_saved)
            RestoreDC(m_dc, m_saved);
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

// The caption's line: the same margin on both sides.
RECT captionBand(const RECT& client)
{
    // Example: for a 96 x 96 client, ch = 13 and margin = 8, so the band spans x 8..88 and y
    // 77..90, six pixels above the bottom edge.
    int H = client.bottom - client.top;
    int ch = H / 8 + 1;
    int margin = ch / 2 + 2;
    return {client.left + margin, client.top + H - ch - 6, client.right - margin, client.top + H - 6};
}

} // namespace

const hvn::FittedLine& HvnFunctionTile::fittedCaption(int W, int H, int keepWords)
{
    // One cache per size: a new W or H drops every fitted line.
    if (W != m_fittedWidth || H != m_fittedHeight) {
        m_fitted.clear();
        m_fittedWidth = W;
        m_fittedHeight = H;
    }
    // A negative keepWords is treated as 0.
    size_t k = static_cast<size_t>(std::max(0, keepWords));
    // Fills every entry up to k. Entry i is fitted with i kept words, so each index always matches
    // its word count.
    while (m_fitted.size() <= k) {
        RECT band = captionBand(RECT{0, 0, W, H});
        // The same caption height as captionBand. The font may shrink from ch to max(8, ch - 2);
        // for H = 96 that is 13 down to 11.
        int ch = H / 8 + 1;
        wl::MemoryDc dc(nullptr);
        // A long caption gets a smaller font or an ellipsis, never a cut letter.
        m_fitted.push_back(hvn::fitLine(dc.get(), m_caption, band.right - band.left, ch, std::max(8, ch - 2), FW_BOLD,
                                        static_cast<int>(m_fitted.size())));
    }
    return m_fitted[k];
}

void HvnFunctionTile::paint(HDC dc, const RECT& client)
{
    int W = client.right - client.left, H = client.bottom - client.top;
    {
        // The Graphics object is scoped so that it is gone before the GDI calls below draw on the
        // same DC.
        Gdiplus::Graphics g(dc);
        if (m_image) {
            // Tiles are opaque: copied, not blended.
            g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            // The picture is stretched to the client size.
            g.DrawImage(m_image.get(), client.left, client.top, W, H);
        } else {
            Gdiplus::SolidBrush bk(hvn::argb(hvn::background(m_themeMode)));
            g.FillRectangle(&bk, client.left, client.top, W, H);
        }
    }
    if (!m_caption.empty())
        hvn::drawLine(dc, fittedCaption(W, H, m_captionKeepWords), captionBand(client), FW_BOLD, m_captionColor);
    // The normal state has no pen, so no frame is drawn.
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
        // A 13-pixel dotted line of the selection colour with flat ends.
        pen = ExtCreatePen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_FLAT, 13, &lb, 0, nullptr);
        break;
    default:
        break;
    }
    if (pen) {
        // Destruction runs in reverse: the brush and pen selections are undone first, then the
        // saved clipping is restored, and the pen is deleted last, after it is no longer selected.
        wl::Pen holder(pen);
        // The wide selection frame reaches further in than the caption's
        // margins: it goes round the caption, a little apart from its ink.
        SavedDc saved(dc);
        if (!m_caption.empty()) {
            RECT ink = hvn::lineInkBox(dc, fittedCaption(W, H, m_captionKeepWords), captionBand(client), FW_BOLD);
            if (!IsRectEmpty(&ink))
                ExcludeClipRect(dc, ink.left - CAPTION_GAP, ink.top - CAPTION_GAP, ink.right + CAPTION_GAP,
                                ink.bottom + CAPTION_GAP);
        }
        wl::Selection selPen(dc, pen);
        wl::Selection selBrush(dc, GetStockObject(NULL_BRUSH));
        // With the null brush only the outline is drawn. The pen is centred on the client's edge,
        // so part of a wide pen falls outside the client.
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
}
