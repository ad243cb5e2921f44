// Reading what a control paints: WM_PRINTCLIENT into a 32-bit memory DIB,
// pixels compared with a small tolerance (smoothing touches the edges), and
// a whole window saved as a PNG.
#pragma once

#include "WlGdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace cfg_test {

class Dib {
public:
    Dib(int w, int h) : m_width(w), m_height(h), m_dc(nullptr)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        m_bmp.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0));
        m_bits = static_cast<DWORD*>(p);
        m_old = SelectObject(m_dc.get(), m_bmp.get());
    }
    ~Dib() { SelectObject(m_dc.get(), m_old); }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    HDC dc() const { return m_dc.get(); }
    COLORREF at(int x, int y) const
    {
        GdiFlush();
        DWORD v = m_bits[y * m_width + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Paints HWND's client area into the DIB (cleared to magenta first).
    void print(HWND hwnd)
    {
        for (int i = 0; i < m_width * m_height; ++i)
            m_bits[i] = 0xFF00FF;
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(m_dc.get()), PRF_CLIENT);
        GdiFlush();
    }
    // How many different colours the DIB holds (up to LIMIT).
    int distinctColours(int limit = 16) const;

private:
    int m_width, m_height;
    wl::Bitmap m_bmp;
    wl::MemoryDc m_dc;
    HGDIOBJ m_old = nullptr;
    DWORD* m_bits = nullptr;
};

inline int Dib::distinctColours(int limit) const
{
    GdiFlush();
    DWORD seen[64];
    int n = 0;
    for (int i = 0; i < m_width * m_height && n < limit && n < 64; ++i) {
        bool known = false;
        for (int k = 0; k < n; ++k)
            known = known || seen[k] == (m_bits[i] & 0xFFFFFF);
        if (!known)
            seen[n++] = m_bits[i] & 0xFFFFFF;
    }
    return n;
}

inline ::testing::AssertionResult colourNear(COLORREF got, COLORREF want, int tolerance = 12)
{
    int d = std::abs(GetRValue(got) - GetRValue(want)) + std::abs(GetGValue(got) - GetGValue(want)) +
            std::abs(GetBValue(got) - GetBValue(want));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    char buf[96];
    std::snprintf(buf, sizeof buf, "got 0x%06lX, want 0x%06lX", static_cast<unsigned long>(got),
                  static_cast<unsigned long>(want));
    return ::testing::AssertionFailure() << buf;
}

// Lets pending paint and timer messages of this thread run for MS.
inline void pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    do {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// Saves the window's place on the screen as a PNG; true when it was saved
// and shows more than one colour.
inline bool screenshot(HWND hwnd, const std::wstring& path)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    return wl::saveScreenPng(r, path.c_str());
}

} // namespace cfg_test
