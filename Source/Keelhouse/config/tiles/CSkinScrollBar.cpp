/*
 * Implements a scroll bar window drawn from a skin bitmap. geometry turns the bar length, part
 * size, range, page and position into arrow, track and thumb sizes along the bar, and hitTest maps
 * a pixel to a part. windowProc keeps the range, page and position from the SBM_ messages. A mouse
 * press either drags the thumb, shown from m_trackPos, or repeats a line or page request with two
 * timers; every request goes to the parent as WM_VSCROLL or WM_HSCROLL. The bar never moves m_pos
 * itself: the parent must set it again through SBM_SETPOS or SBM_SETSCROLLINFO.
 */
#include "CSkinScrollBar.h"

#include "WlPointer.h"

#include <algorithm>

// Offsets run along the bar from its start, and thumbStart counts from the end of the first arrow.
// Any offset before 0 is no part.
int CSkinScrollBar::Geometry::hitTest(int a) const
{
    if (a < 0)
        return PART_NONE;
    if (a < arrow)
        return PART_FIRST_ARROW;
    // The second arrow is tested before the track, so it wins wherever the two meet.
    if (a >= length - arrow)
        return PART_SECOND_ARROW;
    if (a < arrow + thumbStart)
        return PART_TRACK_BEFORE;
    if (a < arrow + thumbStart + thumb)
        return PART_THUMB;
    return PART_TRACK_AFTER;
}

CSkinScrollBar::Geometry CSkinScrollBar::geometry(int length, int w, int minimum, int maximum, int page, int pos)
{
    Geometry g;
    g.length = length;
    g.track = std::max(0, length - 2 * w);
    // When the bar is shorter than two arrows, there is no track and each arrow gets half the
    // length.
    g.arrow = g.track > 0 ? w : length / 2;
    int range = maximum - minimum;
    // Positions the thumb can take; none when the page covers the whole range.
    int steps = range - page + 1;
    // The thumb is sized by page over range + 1, is at least 6 pixels, and is sized only when the
    // track has 6 pixels. With length 200, part 16, range 0..99, page 10 and pos 45: track 168,
    // steps 90, thumb max(6, 16) = 16, and thumbStart 45 * 152 / 90 = 76.
    if (g.track >= 6 && steps > 0)
        g.thumb = std::max(6, static_cast<int>(static_cast<long long>(g.track) * page / (range + 1)));
    if (g.thumb > g.track)
        g.thumb = g.track;
    int rel = pos - minimum;
    // With no steps, the thumb is centred in the track.
    g.thumbStart = steps > 0 ? static_cast<int>(static_cast<long long>(rel) * (g.track - g.thumb) / steps)
                             : (g.track - g.thumb) / 2;
    g.thumbStart = std::max(0, std::min(g.thumbStart, g.track - g.thumb));
    return g;
}

int CSkinScrollBar::clampPosition(int position, int minimum, int maximum, int page)
{
    // The largest position still leaves a full page inside the range: 0..99 with page 10 gives 90.
    // A page wider than the range pins the position to the minimum.
    int largest = std::max(minimum, maximum - page + 1);
    return std::max(minimum, std::min(position, largest));
}

CSkinScrollBar::CSkinScrollBar()
    : m_partSize(0), m_partHeight(0), m_barLength(0), m_min(0), m_max(0), m_page(0), m_pos(0), m_trackPos(-1),
      m_dragging(false), m_dragStartPoint(0), m_dragStartPos(0), m_pressedPart(PART_NONE), m_autoRepeat(false),
      m_hoverPart(PART_NONE), m_cursorOutside(false), m_tracking(false)
{
}

bool CSkinScrollBar::create(HWND parent, UINT id, DWORD style, const RECT& rect)
{
    if (!Window::create(0, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id,
                        L"ScrollBar"))
        return false;
    RECT c;
    GetClientRect(m_hwnd, &c);
    // The bar length is the client height for a vertical bar and the client width otherwise.
    m_barLength = isVertical() ? c.bottom : c.right;
    return true;
}

void CSkinScrollBar::setSkin(HBITMAP skin)
{
    m_skin.reset(skin);
    BITMAP bm = {};
    if (skin && GetObjectW(skin, sizeof bm, &bm)) {
        // The skin is 9 columns by 3 rows of parts. If the bitmap can't be read, the old part
        // sizes stay.
        m_partSize = bm.bmWidth / 9;
        m_partHeight = bm.bmHeight / 3;
    }
}

bool CSkinScrollBar::isVertical() const
{
    return m_hwnd && (GetWindowLongW(m_hwnd, GWL_STYLE) & SBS_VERT) != 0;
}

CSkinScrollBar::Geometry CSkinScrollBar::currentGeometry() const
{
    // While dragging, the thumb is drawn and hit-tested at the tracked position.
    int pos = m_trackPos != -1 ? m_trackPos : m_pos;
    return geometry(m_barLength, m_partSize, m_min, m_max, m_page, pos);
}

int CSkinScrollBar::along(LPARAM lParam) const
{
    // Coordinates are read as signed shorts, so a captured cursor above or left of the bar gives a
    // negative offset, which hitTest treats as no part.
    return isVertical() ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
}

void CSkinScrollBar::send(int request, int position)
{
    HWND parent = GetParent(m_hwnd);
    // The request goes in the low word and the position in the high word, both cut to 16 bits,
    // with the bar's own handle as lParam.
    if (parent)
        SendMessageW(parent, isVertical() ? WM_VSCROLL : WM_HSCROLL,
                     MAKEWPARAM(static_cast<WORD>(request), static_cast<WORD>(position)),
                     reinterpret_cast<LPARAM>(m_hwnd));
}

LRESULT CSkinScrollBar::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    if (handlePaintMessage(m_hwnd, msg, wParam, r))
        return r;
    switch (msg) {
    case WM_SIZE:
        // The length follows the window's size, so the geometry always matches the client area.
        m_barLength = isVertical() ? HIWORD(lParam) : LOWORD(lParam);
        wl::repaint(m_hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        onLButtonDown(lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        // Double clicks are consumed without any effect.
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(lParam);
        return 0;
    case WM_LBUTTONUP:
        onLButtonUp();
        return 0;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse (a message box): the press ends here.
        if (reinterpret_cast<HWND>(lParam) != m_hwnd && (m_dragging || m_pressedPart != PART_NONE)) {
            m_dragging = false;
            m_trackPos = -1;
            stopPress();
        }
        return 0;
    case WM_MOUSELEAVE:
        m_tracking = false;
        if (m_hoverPart != PART_NONE) {
            m_hoverPart = PART_NONE;
            wl::repaint(m_hwnd);
        }
        return 0;
    case WM_TIMER:
        onTimer(wParam);
        return 0;
    case SBM_SETSCROLLINFO: {
        const SCROLLINFO* si = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!si)
            return m_pos;
        // Only the fields named in fMask change. wParam asks for a repaint, and the result is the
        // position after the update.
        if (si->fMask & SIF_RANGE) {
            m_min = si->nMin;
            m_max = si->nMax;
        }
        if (si->fMask & SIF_PAGE)
            m_page = static_cast<int>(si->nPage);
        if (si->fMask & SIF_POS)
            m_pos = si->nPos;
        if (wParam)
            wl::repaint(m_hwnd);
        return m_pos;
    }
    case SBM_GETSCROLLINFO: {
        SCROLLINFO* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si)
            return FALSE;
        if (si->fMask & SIF_RANGE) {
            si->nMin = m_min;
            si->nMax = m_max;
        }
        if (si->fMask & SIF_PAGE)
            si->nPage = static_cast<UINT>(m_page);
        if (si->fMask & SIF_POS)
            si->nPos = m_pos;
        // nTrackPos is -1 when no drag is running.
        if (si->fMask & SIF_TRACKPOS)
            si->nTrackPos = m_trackPos;
        return TRUE;
    }
    case SBM_GETPOS:
        return m_pos;
    case SBM_SETPOS: {
        int old = m_pos;
        // Returns the previous position; lParam asks for a repaint.
        m_pos = static_cast<int>(wParam);
        if (lParam)
            wl::repaint(m_hwnd);
        return old;
    }
    default:
        break;
    }
    return Window::windowProc(msg, wParam, lParam);
}

void CSkinScrollBar::onLButtonDown(LPARAM lParam)
{
    // Capture keeps the moves and the release arriving even when the cursor leaves the bar.
    SetCapture(m_hwnd);
    int a = along(lParam);
    int hit = currentGeometry().hitTest(a);
    if (hit == PART_THUMB) {
        m_dragging = true;
        m_trackPos = m_dragStartPos = m_pos;
        m_dragStartPoint = a;
    } else if (hit != PART_NONE) {
        m_pressedPart = hit;
        // The part value itself is sent as the request code: once now, and again as the timers
        // fire, the first of them after 500 ms.
        send(hit, 0);
        SetTimer(m_hwnd, TIMER_FIRST_REPEAT, 500, nullptr);
        m_cursorOutside = false;
    }
    wl::repaint(m_hwnd);
}

void CSkinScrollBar::onMouseMove(LPARAM lParam)
{
    if (!m_tracking)
        m_tracking = wl::trackMouseLeave(m_hwnd);
    int a = along(lParam);
    if (m_dragging) {
        // The move is measured from the drag's start and scaled by steps per free track pixel.
        // With track 168, thumb 16 and 90 steps, a 76-pixel move gives 76 * 90 / 152 = 45
        // positions.
        Geometry g = geometry(m_barLength, m_partSize, m_min, m_max, m_page, m_dragStartPos);
        int room = g.track - g.thumb;
        int steps = m_max - m_min - m_page + 1;
        int moved = room ? static_cast<int>(static_cast<long long>(a - m_dragStartPoint) * steps / room) : 0;
        int pos = clampPosition(m_dragStartPos + moved, m_min, m_max, m_page);
        // SB_THUMBTRACK goes out only when the position actually changes.
        if (pos != m_trackPos) {
            m_trackPos = pos;
            wl::repaint(m_hwnd);
            send(SB_THUMBTRACK, pos);
        }
        return;
    }
    int hit = currentGeometry().hitTest(a);
    RECT c;
    GetClientRect(m_hwnd, &c);
    POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // A point outside the client area counts as no part, so the hover and press states drop when
    // the cursor leaves the bar.
    if (!PtInRect(&c, p))
        hit = PART_NONE;
    if (m_pressedPart != PART_NONE) {
        // Leaving the pressed part pauses the repeat and draws the part unpressed; coming back
        // resumes both.
        bool outside = hit != m_pressedPart;
        if (outside != m_cursorOutside) {
            m_cursorOutside = outside;
            wl::repaint(m_hwnd);
        }
        return;
    }
    if (hit != m_hoverPart) {
        m_hoverPart = hit;
        wl::repaint(m_hwnd);
    }
}

void CSkinScrollBar::onLButtonUp()
{
    if (m_dragging) {
        m_dragging = false;
        int track = m_trackPos;
        // The track position is cleared before the final SB_THUMBPOSITION, so the bar falls back
        // to m_pos, which only the parent can change.
        m_trackPos = -1;
        send(SB_THUMBPOSITION, track);
        wl::repaint(m_hwnd);
    } else if (m_pressedPart != PART_NONE) {
        stopPress();
    }
    // Capture is released only if this bar still holds it.
    if (GetCapture() == m_hwnd)
        ReleaseCapture();
}

void CSkinScrollBar::stopPress()
{
    // Both timers are killed, since the press may end before the first repeat.
    KillTimer(m_hwnd, TIMER_REPEAT);
    KillTimer(m_hwnd, TIMER_FIRST_REPEAT);
    m_autoRepeat = false;
    m_pressedPart = PART_NONE;
    wl::repaint(m_hwnd);
}

bool CSkinScrollBar::cursorOnThumb() const
{
    POINT p;
    // Reads the live cursor position, because timer messages carry none.
    GetCursorPos(&p);
    ScreenToClient(m_hwnd, &p);
    return currentGeometry().hitTest(isVertical() ? p.y : p.x) == PART_THUMB;
}

void CSkinScrollBar::onTimer(UINT_PTR id)
{
    if (id == TIMER_FIRST_REPEAT) {
        m_autoRepeat = true;
        KillTimer(m_hwnd, TIMER_FIRST_REPEAT);
        // After the 500 ms wait, the repeat runs every 100 ms, and this first tick falls through
        // to send one request at once.
        SetTimer(m_hwnd, TIMER_REPEAT, 100, nullptr);
    } else if (id != TIMER_REPEAT) {
        return;
    }
    // Nothing is sent while the cursor is off the pressed part, but the timer keeps running.
    if (m_pressedPart == PART_NONE || m_cursorOutside)
        return;
    switch (m_pressedPart) {
    case PART_FIRST_ARROW:
        // At the minimum, the repeat stops instead of sending more line-up requests.
        if (m_pos <= m_min)
            KillTimer(m_hwnd, TIMER_REPEAT);
        else
            send(SB_LINEUP, 0);
        break;
    case PART_SECOND_ARROW:
        // The end is the largest position, not the maximum of the range.
        if (m_pos >= clampPosition(m_max, m_min, m_max, m_page))
            KillTimer(m_hwnd, TIMER_REPEAT);
        else
            send(SB_LINEDOWN, 0);
        break;
    default:
        // Paging stops when the thumb has come under the cursor.
        if (cursorOnThumb())
            KillTimer(m_hwnd, TIMER_REPEAT);
        else
            send(m_pressedPart, 0);
        break;
    }
}

void CSkinScrollBar::drawPart(HDC dc, HDC skin, int column, int row, int a0, int a1, bool tile) const
{
    // Copies the skin cell at column and row onto the span a0..a1 along the bar. Across the bar,
    // the part always fills m_partSize pixels.
    int w = m_partSize, h = m_partHeight;
    if (a1 <= a0 || w <= 0 || h <= 0)
        return;
    bool v = isVertical();
    int sx = column * w, sy = row * h;
    // Source along/across extents of one part.
    int sAlong = v ? h : w, sAcross = v ? w : h;
    auto blit = [&](int along0, int alongLen, int srcAlong0, int srcAlongLen) {
        if (alongLen <= 0 || srcAlongLen <= 0)
            return;
        int dx = v ? 0 : along0, dy = v ? along0 : 0;
        int dw = v ? m_partSize : alongLen, dh = v ? alongLen : m_partSize;
        int ssx = v ? sx : sx + srcAlong0, ssy = v ? sy + srcAlong0 : sy;
        int ssw = v ? sAcross : srcAlongLen, ssh = v ? srcAlongLen : sAcross;
        // A same-size copy is made directly; otherwise the cell is stretched.
        if (dw == ssw && dh == ssh)
            BitBlt(dc, dx, dy, dw, dh, skin, ssx, ssy, SRCCOPY);
        else
            StretchBlt(dc, dx, dy, dw, dh, skin, ssx, ssy, ssw, ssh, SRCCOPY);
    };
    int len = a1 - a0;
    if (!tile) {
        // Untiled parts, the arrows, stretch the whole cell over the span.
        blit(a0, len, 0, sAlong);
        return;
    }
    // Column base + 2 is the thumb in both halves of the skin. Spans or cells of 6 pixels or less
    // fall through to plain tiling.
    if (column % 4 == 2 && len > 6 && sAlong > 6) {
        // Thumb: its ends copied, the middle tiled from the source's middle.
        blit(a0, 3, 0, 3);
        blit(a1 - 3, 3, sAlong - 3, 3);
        int mid = sAlong - 6;
        for (int a = a0 + 3; a < a1 - 3; a += mid)
            blit(a, std::min(mid, a1 - 3 - a), 3, std::min(mid, a1 - 3 - a));
        return;
    }
    // Other tiled parts repeat whole cells, with the last one cut to fit.
    for (int a = a0; a < a1; a += sAlong)
        blit(a, std::min(sAlong, a1 - a), 0, std::min(sAlong, a1 - a));
}

void CSkinScrollBar::paint(HDC dc, const RECT& client)
{
    // The system scroll bar colour fills the bar first, so a plain bar shows when there is no
    // skin.
    wl::Brush bk(CreateSolidBrush(GetSysColor(COLOR_SCROLLBAR)));
    FillRect(dc, &client, bk.get());
    if (!m_skin)
        return;
    wl::MemoryDc skin(dc);
    wl::Selection sel(skin.get(), m_skin.get());
    Geometry g = currentGeometry();
    // Columns 0 to 3 hold the vertical parts and columns 4 to 7 the horizontal ones, in the order
    // first arrow, second arrow, thumb, track.
    int base = isVertical() ? 0 : 4;
    // Row 2 is pressed, row 1 hover and row 0 normal. Hover shows only on the thumb and the
    // arrows, and only while nothing is pressed or dragged.
    auto rowOf = [&](int part) {
        if (part == PART_THUMB && m_dragging)
            return 2;
        if (part == m_pressedPart && !m_cursorOutside)
            return 2;
        if (part == m_hoverPart && m_pressedPart == PART_NONE && !m_dragging &&
            (part == PART_THUMB || part == PART_FIRST_ARROW || part == PART_SECOND_ARROW))
            return 1;
        return 0;
    };
    // The track is drawn first, so the arrows and then the thumb are drawn over it.
    drawPart(dc, skin.get(), base + 3, 0, g.arrow, g.length - g.arrow, true);
    drawPart(dc, skin.get(), base + 0, rowOf(PART_FIRST_ARROW), 0, g.arrow, false);
    drawPart(dc, skin.get(), base + 1, rowOf(PART_SECOND_ARROW), g.length - g.arrow, g.length, false);
    if (g.thumb > 0)
        drawPart(dc, skin.get(), base + 2, rowOf(PART_THUMB), g.arrow + g.thumbStart,
                 g.arrow + g.thumbStart + g.thumb, true);
}
