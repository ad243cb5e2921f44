/*
 * Holds three tile sets (normal, winlogon, fn) built from the configuration data given to
 * loadData, which must come before create. Only the current set is shown, in a grid whose cell
 * size comes from the largest picture in any set. layoutTiles sizes the panel to the rows and
 * records whether it is taller than the tile window, which is what lets the tile dialog show its
 * bar. Touch slides on the panel, and those forwarded by tiles, go through dragBy to the dialog's
 * scrollTo, which moves the panel. After each layout, distinguishCaptions keeps more trailing
 * words on cut captions that would otherwise look alike.
 */
#include "HvnFunctionTilePanel.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "ConfigurationUIData.h"
#include "CQMXml.h"
#include "HvnFunctionTileDlg.h"
#include "HvnTheme.h"

#include <algorithm>
#include <cwchar>

namespace {

// The last touch y of the panel, in tile-window coordinates.
int gPanelLastTouchY = 0;

// Returned for an unknown set, so loops over it do nothing.
const std::vector<std::unique_ptr<HvnFunctionTile>> kNoTiles;

} // namespace

HvnFunctionTilePanel::HvnFunctionTilePanel()
    : m_functionTilePanelData(nullptr), m_tileDlg(nullptr), m_currentSet(SET_NORMAL), m_scrollNeeded(false),
      m_themeMode(0)
{
}

HvnFunctionTilePanel::~HvnFunctionTilePanel()
{
    destroyAll();
}

const std::vector<std::unique_ptr<HvnFunctionTile>>& HvnFunctionTilePanel::tiles(int set) const
{
    switch (set) {
    case SET_NORMAL: return m_normalFunctionTiles;
    case SET_WINLOGON: return m_winlogonFunctionTiles;
    case SET_FN: return m_fnFunctionTiles;
    default: return kNoTiles;
    }
}

bool HvnFunctionTilePanel::loadData(ConfigurationUIData* data)
{
    if (!data) {
        gLog.log(L"HvnFunctionTilePanel::loadData fail, NULL == configurationUIData");
        return false;
    }
    // Only a later call updates the existing tiles. The first call just stores the pointer,
    // because the tiles do not exist yet.
    if (m_functionTilePanelData && data->DATA.configurationUI) {
        // Another resolution: pictures of another size where it changed.
        const Style* style = data->DATA.configurationUI;
        const std::wstring& size = style->FunctionTile.TileSize;
        int textHeight = static_cast<int>(style->FunctionTile.TextHeight);
        for (int set = SET_NORMAL; set <= SET_FN; ++set) {
            for (const auto& tile : tiles(set)) {
                if (tile->getTileSize() != size) {
                    if (tile->getFunction())
                        tile->loadImage(*tile->getFunction(), size);
                    tile->setTileSize(size);
                }
                tile->setTextHeight(textHeight);
            }
        }
    }
    // Only the pointer is kept, so the data must outlive the panel.
    m_functionTilePanelData = data;
    return true;
}

bool HvnFunctionTilePanel::create(HvnFunctionTileDlg* tileDlg)
{
    m_tileDlg = tileDlg;
    // Zero size here; layoutTiles sizes and places the panel.
    if (!Window::create(0, L"", 0x5000010D | WS_CLIPCHILDREN, 0, 0, 0, 0, tileDlg->hwnd(),
                        HvnFunctionTileDlg::ID_TILE_PANEL, L"STATIC")) {
        gLog.log(L"HvnFunctionTilePanel::create CreateEx fail GetLastError=%d", GetLastError());
        return false;
    }
    if (!wl::registerTouchWindow(m_hwnd, 0)) {
        gLog.log(L"HvnFunctionTilePanel::create RegisterTouchWindow fail GetLastError=%d", GetLastError());
        return false;
    }
    if (!createTiles()) {
        gLog.log(L"HvnFunctionTilePanel::create createTiles fail");
        return false;
    }
    return true;
}

bool HvnFunctionTilePanel::createTiles()
{
    // Without loadData's data no tile can be built, and create fails.
    if (!m_functionTilePanelData || !m_functionTilePanelData->DATA.configurationUI)
        return false;
    const Style* style = m_functionTilePanelData->DATA.configurationUI;
    const std::wstring& size = style->FunctionTile.TileSize;
    int textHeight = static_cast<int>(style->FunctionTile.TextHeight);
    struct Source {
        std::vector<FuncData*>* records;
        std::vector<std::unique_ptr<HvnFunctionTile>>* tiles;
        const wchar_t* listName;
        const wchar_t* setName;
    } sources[] = {
        {&m_functionTilePanelData->normalFunctions, &m_normalFunctionTiles, L"normalFunctions", L"normal"},
        {&m_functionTilePanelData->winlogonFunctions, &m_winlogonFunctionTiles, L"winlogonFunctions", L"winlogon"},
        {&m_functionTilePanelData->fnFunctions, &m_fnFunctionTiles, L"fnFunctions", L"fn"},
    };
    for (const Source& s : sources) {
        for (size_t i = 0; i < s.records->size(); ++i) {
            FuncData* record = (*s.records)[i];
            // A null record is logged and skipped. A tile that fails to create stops all creation;
            // the tiles already made stay in the vectors until destroyAll.
            if (!record) {
                gLog.log(L"HvnFunctionTilePanel::createTiles fail m_functionTilePanelData->%s.at(%d)=NULL", s.listName,
                         static_cast<int>(i));
                continue;
            }
            std::unique_ptr<HvnFunctionTile> tile(new HvnFunctionTile);
            if (!tile->create(this, record, size, textHeight)) {
                gLog.log(L"HvnFunctionTilePanel::createTiles %s hvnFunctionTile fail, i=%d", s.setName,
                         static_cast<int>(i));
                return false;
            }
            // Only the normal set is visible at first, matching m_currentSet.
            ShowWindow(tile->hwnd(), s.tiles == &m_normalFunctionTiles ? SW_SHOW : SW_HIDE);
            s.tiles->push_back(std::move(tile));
        }
    }
    m_currentSet = SET_NORMAL;
    for (int set = SET_NORMAL; set <= SET_FN; ++set)
        for (const auto& tile : tiles(set))
            if (tile->getFunction()->FunctionCode == 0x0F || tile->getFunction()->FunctionCode == 0x16)
                EnableWindow(tile->hwnd(), FALSE);
    return true;
}

void HvnFunctionTilePanel::layoutTiles()
{
    if (!m_tileDlg || !m_tileDlg->hwnd())
        return;
    RECT c;
    GetClientRect(m_tileDlg->hwnd(), &c);
    int width = c.right - c.left;
    // The bar's width is kept free only when the window is wider than the bar.
    if (width > HvnFunctionTileDlg::SCROLL_BAR_WIDTH)
        width -= HvnFunctionTileDlg::SCROLL_BAR_WIDTH;
    int tw = 0, th = 0;
    // The cell size comes from all three sets, so switching sets keeps the same grid.
    for (int set = SET_NORMAL; set <= SET_FN; ++set) {
        for (const auto& tile : tiles(set)) {
            tw = std::max(tw, tile->getBmpWidth());
            th = std::max(th, tile->getBmpHeight());
        }
    }
    const auto& current = tiles(m_currentSet);
    // Each cell has a 4-pixel gap. Example: width 400 and tw 96 give 4 columns; 10 tiles then give
    // 3 rows, and with th 96 the height is 100 * 3 - 4 = 296, with no gap after the last row.
    int columns = std::max(1, width / (tw + 4));
    int n = static_cast<int>(current.size());
    // An empty set still counts one row, so needed is th.
    int rows = std::max(1, (n + columns - 1) / columns);
    int needed = (th + 4) * rows - 4;
    int clientHeight = c.bottom - c.top;
    int height = clientHeight < needed ? needed : clientHeight;
    // The panel is never shorter than the window, and scrolling is needed only when it is strictly
    // taller.
    m_scrollNeeded = clientHeight < height;
    MoveWindow(m_hwnd, c.left, c.top, width, height, TRUE);
    for (int i = 0; i < n; ++i) {
        HvnFunctionTile* tile = current[static_cast<size_t>(i)].get();
        // Each tile is sized to its own picture inside its cell.
        MoveWindow(tile->hwnd(), (i % columns) * (tw + 4), (i / columns) * (th + 4), tile->getBmpWidth(),
                   tile->getBmpHeight(), TRUE);
    }
    distinguishCaptions();
}

void HvnFunctionTilePanel::distinguishCaptions()
{
    // "UHF RFID Read" and "UHF RFID Read Pure" both cut to the same start:
    // their last words tell them apart.
    std::vector<HvnFunctionTile*> all;
    for (int set = SET_NORMAL; set <= SET_FN; ++set)
        for (const auto& tile : tiles(set))
            all.push_back(tile.get());
    // keep[i] is the number of trailing words kept on tile i; it starts at 0 for all.
    std::vector<int> keep(all.size(), 0);
    // Each call fills the tile's caption cache up to keep[i].
    auto shown = [&](size_t i) -> const std::wstring& {
        return all[i]->fittedCaption(all[i]->getBmpWidth(), all[i]->getBmpHeight(), keep[i]).text;
    };
    for (bool changed = true; changed;) {
        changed = false;
        // Each round decides from the same keep values. Changes go to next, so a tile's new value
        // does not affect other tiles in the same round.
        std::vector<int> next = keep;
        for (size_t i = 0; i < all.size(); ++i) {
            const std::wstring& name = all[i]->getCaption();
            // Words are counted by spaces: "UHF RFID Read" is 3 words, so keep stops at 2. This
            // bound ends the loop.
            int words = static_cast<int>(std::count(name.begin(), name.end(), L' ')) + 1;
            if (keep[i] + 1 >= words)
                continue;
            for (size_t j = 0; j < all.size(); ++j) {
                // Tiles with the same name never count as a clash, even across sets.
                if (all[j]->getCaption() != name && shown(j) == shown(i)) {
                    next[i] = keep[i] + 1;
                    changed = true;
                    break;
                }
            }
        }
        keep = next;
    }
    for (size_t i = 0; i < all.size(); ++i)
        all[i]->setCaptionKeepWords(keep[i]);
}

void HvnFunctionTilePanel::addClickListener(HvnTileClickListener l)
{
    // Only tiles that already exist get the listener, so this must follow create.
    for (int set = SET_NORMAL; set <= SET_FN; ++set)
        for (const auto& tile : tiles(set))
            tile->addClickListener(l);
}

void HvnFunctionTilePanel::selectWorkEnvironment(int set)
{
    // An out-of-range set keeps the current one, but visibility and layout are still redone.
    if (set >= SET_NORMAL && set <= SET_FN)
        m_currentSet = set;
    for (int s = SET_NORMAL; s <= SET_FN; ++s)
        for (const auto& tile : tiles(s))
            ShowWindow(tile->hwnd(), s == m_currentSet ? SW_SHOW : SW_HIDE);
    layoutTiles();
}

void HvnFunctionTilePanel::setTheme(int themeMode)
{
    m_themeMode = themeMode;
    for (int set = SET_NORMAL; set <= SET_FN; ++set)
        for (const auto& tile : tiles(set))
            tile->setTheme(themeMode);
    wl::repaint(m_hwnd);
}

void HvnFunctionTilePanel::enableTitleByFunctionIdOnAllWorkEnvironment(bool enable, DWORD id)
{
    for (int set = SET_NORMAL; set <= SET_FN; ++set)
        for (const auto& tile : tiles(set))
            if (tile->getFunction() && tile->getFunction()->Id == id)
                EnableWindow(tile->hwnd(), enable ? TRUE : FALSE);
}

void HvnFunctionTilePanel::enableTitlesByFunctionIdsOnAllWorkEnvironment(bool enable, const std::wstring& ids)
{
    gLog.log(L"HvnFunctionTilePanel::enableTitlesByFunctionIdsOnAllWorkEnvironment enter enable:%d functionIds:%s",
             enable ? 1 : 0, ids.c_str());
    // Applies the change to each id that AssignmentRules::excludedFunctionIds yields from the
    // string.
    for (DWORD id : AssignmentRules::excludedFunctionIds(ids))
        enableTitleByFunctionIdOnAllWorkEnvironment(enable, id);
}

void HvnFunctionTilePanel::selectTileByFunctionCode(DWORD code)
{
    // Only the current set: matching tiles are selected and all others deselected, so several
    // tiles with one code all show the frame.
    for (const auto& tile : tiles(m_currentSet))
        tile->select(tile->getFunction() && tile->getFunction()->FunctionCode == code);
    wl::repaint(m_hwnd);
}

void HvnFunctionTilePanel::destroyAll()
{
    for (auto* set : {&m_normalFunctionTiles, &m_winlogonFunctionTiles, &m_fnFunctionTiles}) {
        for (const auto& tile : *set) {
            // Touch registration is removed before the window is destroyed.
            if (tile->hwnd())
                wl::unregisterTouchWindow(tile->hwnd());
            tile->destroy();
        }
        // Clearing deletes the tile objects.
        set->clear();
    }
    if (m_hwnd) {
        wl::unregisterTouchWindow(m_hwnd);
        destroy();
    }
}

void HvnFunctionTilePanel::dragBy(int dy)
{
    // Position minus dy: a finger moving down (dy > 0) scrolls toward the top, so the content
    // follows the finger.
    if (m_tileDlg && dy != 0 && m_tileDlg->isScrollBarVisible())
        m_tileDlg->scrollTo(m_tileDlg->getScrollPosition() - dy);
}

LRESULT HvnFunctionTilePanel::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    // Paint messages are handled first by the buffered painting.
    if (handlePaintMessage(m_hwnd, msg, wParam, r))
        return r;
    if (msg == WM_TOUCH) {
        std::vector<wl::TouchContact> contacts;
        // Touch input that cannot be read goes to defaultProc.
        if (!wl::readTouch(wParam, lParam, contacts))
            return defaultProc(msg, wParam, lParam);
        HWND frame = m_tileDlg ? m_tileDlg->hwnd() : m_hwnd;
        for (const wl::TouchContact& c : contacts) {
            int dy = 0;
            if (hvn::followSlide(c, frame, gPanelLastTouchY, dy))
                dragBy(dy);
        }
        // Touch input that was read is consumed without default processing.
        return 0;
    }
    return Window::windowProc(msg, wParam, lParam);
}

void HvnFunctionTilePanel::paint(HDC dc, const RECT& client)
{
    // The brush is made on each paint and released when bk goes out of scope.
    wl::Brush bk(CreateSolidBrush(hvn::background(m_themeMode)));
    FillRect(dc, &client, bk.get());
}
