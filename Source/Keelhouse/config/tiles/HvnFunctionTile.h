// One function's picture tile on the tile panel: its picture for the tile
// size, its name as a caption, a frame by state. A click hands the tile's
// function record to the listeners; a touch that slides more than 2 pixels
// scrolls the panel instead.
#pragma once

#include "HvnPressableControl.h"
#include "HvnTheme.h"
#include "QMRecords.h"
#include "WlImage.h"

#include <string>

class HvnFunctionTilePanel;

// Called with its context and the clicked tile's function record (the
// shape of the UI object's forwarder).
struct HvnTileClickListener {
    void (*callback)(void* context, const FuncData* record);
    void* context;
};

class HvnFunctionTile : public HvnPressableControl {
public:
    HvnFunctionTile();
    ~HvnFunctionTile() override { destroy(); }

    bool create(HvnFunctionTilePanel* panel, FuncData* record, const std::wstring& tileSize, int textHeight);
    bool loadImage(const FuncData& record, const std::wstring& tileSize);
    void setTheme(int themeMode);
    void addClickListener(HvnTileClickListener l) { m_clickListeners.push_back(l); }
    // State 3 (selected) or 0, repainted.
    void select(bool selected);

    FuncData* getFunction() const { return m_record; }
    const std::wstring& getTileSize() const { return m_tileSize; }
    void setTileSize(const std::wstring& size) { m_tileSize = size; }
    void setTextHeight(int h) { m_textHeight = h; }
    int getBmpWidth() const { return m_bmpWidth; }
    int getBmpHeight() const { return m_bmpHeight; }
    bool hasPicture() const { return static_cast<bool>(m_image); }
    int getState() const { return m_state; }
    // The caption as drawn at a tile size of W x H, its name's last
    // KEEP_WORDS words kept after an ellipsis when it has to be cut (the
    // panel keeps words to tell two cut captions apart).
    const hvn::FittedLine& fittedCaption(int W, int H, int keepWords);
    void setCaptionKeepWords(int keepWords) { m_captionKeepWords = keepWords; }
    const std::wstring& getCaption() const { return m_caption; }
    bool isMoved() const { return m_moved != FALSE; }

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;
    void onContacts(const std::vector<wl::TouchContact>& contacts) override;

private:
    HvnFunctionTilePanel* m_panel;
    wl::Image m_image;
    int m_bmpWidth;
    int m_bmpHeight;
    FuncData* m_record;
    std::wstring m_tileSize;
    int m_textHeight;
    std::wstring m_caption;
    // Fitted captions by kept words, for the size they were fitted to.
    std::vector<hvn::FittedLine> m_fitted;
    int m_fittedWidth;
    int m_fittedHeight;
    int m_captionKeepWords;
    std::vector<HvnTileClickListener> m_clickListeners;
    int m_themeMode;
    COLORREF m_captionColor;
    COLORREF m_selectionColor;
};
