// RAII holders for GDI handles, the GDI+ session, menus, and saving a
// bitmap or a piece of the screen as PNG.
#pragma once

#include <windows.h>

// GDI+ needs min/max, which NOMINMAX takes away.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}
#include <gdiplus.h>

namespace wl {

// Any handle DeleteObject frees (pens, brushes, fonts, bitmaps, regions).
template <class H>
class GdiObject {
public:
    explicit GdiObject(H h = nullptr) : m_h(h) {}
    ~GdiObject() { reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : m_h(o.release()) {}
    GdiObject& operator=(GdiObject&& o) noexcept
    {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    void reset(H h = nullptr)
    {
        if (m_h)
            DeleteObject(m_h);
        m_h = h;
    }
    H release()
    {
        H h = m_h;
        m_h = nullptr;
        return h;
    }
    H get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    H m_h;
};

using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Region = GdiObject<HRGN>;

// BeginPaint / EndPaint.
class PaintDc {
public:
    explicit PaintDc(HWND hwnd) : m_hwnd(hwnd), m_ps(), m_dc(BeginPaint(hwnd, &m_ps)) {}
    ~PaintDc() { EndPaint(m_hwnd, &m_ps); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC get() const { return m_dc; }
    const PAINTSTRUCT& ps() const { return m_ps; }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_ps;
    HDC m_dc;
};

// GetDC / ReleaseDC (null window: the screen).
class WindowDc {
public:
    explicit WindowDc(HWND hwnd) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {}
    ~WindowDc()
    {
        if (m_dc)
            ReleaseDC(m_hwnd, m_dc);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HWND m_hwnd;
    HDC m_dc;
};

// CreateCompatibleDC / DeleteDC.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : m_dc(CreateCompatibleDC(like)) {}
    ~MemoryDc()
    {
        if (m_dc)
            DeleteDC(m_dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// Selects an object into a DC and puts the old one back.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(SelectObject(dc, obj)) {}
    ~Selection()
    {
        if (m_old && m_old != HGDI_ERROR)
            SelectObject(m_dc, m_old);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

class Icon {
public:
    explicit Icon(HICON h = nullptr) : m_h(h) {}
    ~Icon()
    {
        if (m_h)
            DestroyIcon(m_h);
    }
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;
    void reset(HICON h)
    {
        if (m_h)
            DestroyIcon(m_h);
        m_h = h;
    }
    HICON get() const { return m_h; }

private:
    HICON m_h;
};

// A menu resource; DestroyMenu frees it with its popups.
class Menu {
public:
    Menu() : m_h(nullptr) {}
    ~Menu() { reset(); }
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    bool load(UINT id)
    {
        reset();
        m_h = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
        return m_h != nullptr;
    }
    void reset()
    {
        if (m_h)
            DestroyMenu(m_h);
        m_h = nullptr;
    }
    HMENU get() const { return m_h; }
    HMENU subMenu(int pos) const { return m_h ? GetSubMenu(m_h, pos) : nullptr; }

private:
    HMENU m_h;
};

// GdiplusStartup / GdiplusShutdown.
class GdiplusSession {
public:
    GdiplusSession() : m_token(0) {}
    ~GdiplusSession() { stop(); }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool start();
    void stop();
    bool started() const { return m_token != 0; }

private:
    ULONG_PTR m_token;
};

// A 32-bit top-down DIB section of WIDTH x HEIGHT compatible with DC (null:
// the screen); BITS gets its pixels, null when it could not be made.
Bitmap dibSection(HDC dc, int width, int height, void** bits);

// Saves a bitmap as PNG (GDI+ must be running).
bool saveBitmapPng(HBITMAP bitmap, const wchar_t* path);
// Copies a rectangle of the screen into a PNG.
bool saveScreenPng(const RECT& area, const wchar_t* path);

} // namespace wl
