// A scroll bar drawn from a skin bitmap of 9 x 3 parts (columns: first arrow,
// second arrow, thumb, track for a vertical bar, the same four for a
// horizontal one; rows: normal, hovered, pressed). It answers the
// scroll-information messages from its own fields and tells its parent what
// the user asks for with WM_VSCROLL / WM_HSCROLL.
#pragma once

#include "WlGdi.h"
#include "WlPaint.h"
#include "WlWindow.h"

class CSkinScrollBar : public wl::Window, protected wl::BufferedPaint {
public:
    // Hit-test codes, the same numbers as the scroll requests they send.
    enum Part { PART_NONE = -1, PART_FIRST_ARROW = 0, PART_SECOND_ARROW = 1, PART_TRACK_BEFORE = 2,
                PART_TRACK_AFTER = 3, PART_THUMB = 5 };
    enum { TIMER_FIRST_REPEAT = 200, TIMER_REPEAT = 100 };

    // Lengths along the bar.
    struct Geometry {
        int length = 0;    // the bar
        int track = 0;     // between the arrows
        int arrow = 0;     // each arrow
        int thumb = 0;     // 0: no thumb
        int thumbStart = 0; // from the bar's start
        int hitTest(int along) const;
    };
    static Geometry geometry(int length, int partSize, int minimum, int maximum, int page, int position);
    // The largest position the range and page allow (never below the minimum).
    static int clampPosition(int position, int minimum, int maximum, int page);

    CSkinScrollBar();
    ~CSkinScrollBar() override { destroy(); }

    // A "ScrollBar" child; STYLE gives SBS_VERT or SBS_HORZ.
    bool create(HWND parent, UINT id, DWORD style, const RECT& rect);
    // Takes the skin (owned from now on); the part size is its width / 9.
    void setSkin(HBITMAP skin);
    int getPartSize() const { return m_partSize; }
    bool isVertical() const;
    Geometry currentGeometry() const;
    int getPressedPart() const { return m_pressedPart; }
    bool isDragging() const { return m_dragging; }

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;

private:
    int along(LPARAM lParam) const;
    void send(int request, int position);
    void onLButtonDown(LPARAM lParam);
    void onMouseMove(LPARAM lParam);
    void onLButtonUp();
    void onTimer(UINT_PTR id);
    void stopPress();
    bool cursorOnThumb() const;
    // Copies skin part (COLUMN, ROW) into the rectangle ALONG0..ALONG1 of the bar.
    void drawPart(HDC dc, HDC skin, int column, int row, int along0, int along1, bool tile) const;

    wl::Bitmap m_skin;
    int m_partSize;
    int m_partHeight;
    int m_barLength;
    int m_min, m_max, m_page, m_pos, m_trackPos;
    bool m_dragging;
    int m_dragStartPoint;
    int m_dragStartPos;
    int m_pressedPart;
    bool m_autoRepeat;
    int m_hoverPart;
    bool m_cursorOutside;
    bool m_tracking;
};
