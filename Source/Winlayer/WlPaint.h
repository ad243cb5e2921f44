// Flicker-free painting: one paint routine reached by WM_PAINT through a back
// buffer, by WM_PRINTCLIENT straight into the caller's DC, and by a control's
// WM_DRAWITEM through the same back buffer.
#pragma once

#include <windows.h>

namespace wl {

class BufferedPaint {
public:
    virtual ~BufferedPaint() = default;

    // WM_ERASEBKGND (answered "done"), WM_PAINT and WM_PRINTCLIENT. True when
    // MSG was one of them; RESULT is then the answer.
    bool handlePaintMessage(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result);
    // Paints the client area into a back buffer and copies DIRTY of it to TARGET.
    void paintBuffered(HWND hwnd, HDC target, const RECT& dirty);

protected:
    // Draws the whole client area in client coordinates.
    virtual void paint(HDC dc, const RECT& client) = 0;
};

// Redraws the whole window without erasing.
inline void repaint(HWND hwnd)
{
    if (hwnd)
        InvalidateRect(hwnd, nullptr, FALSE);
}

} // namespace wl
