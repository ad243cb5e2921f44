// The tile window: a plain child window of the dialog class holding the tile
// panel and the skinned scroll bar at its right edge; it scrolls the panel by
// the bar, the wheel and touch drags.
#pragma once

#include "CSkinScrollBar.h"
#include "HvnFunctionTilePanel.h"
#include "WlGdi.h"
#include "WlWindow.h"

struct ConfigurationUIData;

class HvnFunctionTileDlg : public wl::Window {
public:
    enum { ID_TILE_WINDOW = 0x1200, ID_TILE_PANEL = 0x1201, ID_SCROLL_BAR = 0x1202, SCROLL_BAR_WIDTH = 16 };

    HvnFunctionTileDlg();
    ~HvnFunctionTileDlg() override { destroyAll(); }

    // The window at RECT on PARENT, the panel with its tiles (from the data
    // given to loadData) and the scroll bar. False after a log line.
    bool create(HWND parent, const RECT& rect);
    bool loadData(ConfigurationUIData* data) { return m_hvnFunctionTilePanel.loadData(data); }
    bool createScrollBar();
    // What the layer's show does: theme, place, lay out, the bar's range and
    // visibility; the panel is back at the top.
    bool showAt(const RECT& rect, int themeMode);
    virtual void setTheme(int themeMode);
    void destroyAll();

    void OnVScroll(UINT code, int thumbPosition, HWND bar);
    void OnMouseWheel(short delta);
    // Moves to POSITION within the bar's range and the panel with it.
    void scrollTo(int position);
    int getScrollPosition() const;
    bool isScrollBarVisible() const;

    HvnFunctionTilePanel& panel() { return m_hvnFunctionTilePanel; }
    CSkinScrollBar& scrollBar() { return m_scrollBar; }
    int getThemeMode() const { return m_themeMode; }

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    wl::Brush m_brushTileLayerBkDark;
    wl::Brush m_brushTileLayerBkLight;
    HvnFunctionTilePanel m_hvnFunctionTilePanel;
    CSkinScrollBar m_scrollBar;
    int m_themeMode;
};
