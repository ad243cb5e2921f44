// The panel that carries the tiles of the three work environments (Normal,
// Winlogon, Fn), lays the current set out as a grid and scrolls by touch.
#pragma once

#include "HvnFunctionTile.h"
#include "WlPaint.h"
#include "WlTouch.h"
#include "WlWindow.h"

#include <memory>
#include <vector>

struct ConfigurationUIData;
class HvnFunctionTileDlg;

class HvnFunctionTilePanel : public wl::Window, protected wl::BufferedPaint {
public:
    enum { SET_NORMAL = 0, SET_WINLOGON = 1, SET_FN = 2 };

    HvnFunctionTilePanel();
    ~HvnFunctionTilePanel() override;

    bool loadData(ConfigurationUIData* data);
    bool create(HvnFunctionTileDlg* tileDlg);
    bool createTiles();
    void layoutTiles();
    void addClickListener(HvnTileClickListener l);
    void selectWorkEnvironment(int set);
    void setTheme(int themeMode);
    void enableTitleByFunctionIdOnAllWorkEnvironment(bool enable, DWORD id);
    void enableTitlesByFunctionIdsOnAllWorkEnvironment(bool enable, const std::wstring& ids);
    // Selects the tiles of the current set whose function has CODE.
    void selectTileByFunctionCode(DWORD code);
    // Unregisters and destroys every tile, then the panel.
    void destroyAll();

    bool isScrollNeeded() const { return m_scrollNeeded; }
    int getCurrentSet() const { return m_currentSet; }
    const std::vector<std::unique_ptr<HvnFunctionTile>>& tiles(int set) const;
    HvnFunctionTileDlg* tileDlg() const { return m_tileDlg; }
    int getThemeMode() const { return m_themeMode; }
    // Scrolls the tile window by a finger's move of DY pixels.
    void dragBy(int dy);

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;

private:
    // Keeps the last words of cut captions until no two functions' captions read alike.
    void distinguishCaptions();

    ConfigurationUIData* m_functionTilePanelData;
    HvnFunctionTileDlg* m_tileDlg;
    int m_currentSet;
    std::vector<std::unique_ptr<HvnFunctionTile>> m_normalFunctionTiles;
    std::vector<std::unique_ptr<HvnFunctionTile>> m_winlogonFunctionTiles;
    std::vector<std::unique_ptr<HvnFunctionTile>> m_fnFunctionTiles;
    bool m_scrollNeeded;
    int m_themeMode;
};
