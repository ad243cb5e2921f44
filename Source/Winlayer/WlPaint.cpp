/*
 * Routes the paint messages to one virtual paint routine: WM_ERASEBKGND is swallowed, WM_PAINT
 * goes through a client-sized DIB back buffer, and WM_PRINTCLIENT draws directly into the given
 * DC.
 */
#include "WlPaint.h"

#include "WlGdi.h"

namespace wl {

bool BufferedPaint::handlePaintMessage(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result)
{
    switch (msg) {
    case WM_ERASEBKGND:
        // Nonzero tells the system the background is erased, so no separate erase flashes before
        // the painting.
        result = 1;
        return true;
    case WM_PAINT: {
        PaintDc dc(hwnd);
        if (dc.get())
            paintBuffered(hwnd, dc.get(), dc.ps().rcPaint);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd, &client);
        // For WM_PRINTCLIENT, wParam carries the DC to draw into.
        paint(reinterpret_cast<HDC>(wParam), client);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

void BufferedPaint::paintBuffered(HWND hwnd, HDC target, const RECT& dirty)
{
    RECT client;
    GetClientRect(hwnd, &client);
    RECT area;
    // Nothing is painted when the dirty rectangle misses the client area.
    if (!IntersectRect(&area, &dirty, &client))
        return;
    int w = client.right - client.left, h = client.bottom - client.top;
    MemoryDc mem(target);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The buffer spans the whole client area so paint works in client coordinates; only the dirty
    // part is copied out.
    Bitmap buffer(CreateDIBSection(target, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!mem.get() || !buffer) {
        // No memory for a buffer: paint straight on the screen rather than not at all.
        paint(target, client);
        return;
    }
    Selection sel(mem.get(), buffer.get());
    paint(mem.get(), client);
    // Buffer and window share their origin, so source and target use the same coordinates.
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, mem.get(), area.left,
           area.top, SRCCOPY);
}

} // namespace wl
