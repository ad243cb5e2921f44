// Reading what a control paints (the DIB of the test support), the window
// the controls sit on, and a whole window saved as a PNG.
#pragma once

#include "DibProbe.h"
#include "WlGdi.h"
#include "WlWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace cfg_test {

using kh_test::colourNear;
using kh_test::Dib;

// GDI+ running for one test.
struct GdiplusOn {
    GdiplusOn() { session.start(); }
    wl::GdiplusSession session;
};

// A plain window of one background colour that the controls under test sit on.
class Host : public wl::Window {
public:
    Host(int w, int h, COLORREF bk) : m_brush(CreateSolidBrush(bk))
    {
        wl::Window::registerClass(L"CfgTestHost", 0, nullptr);
        create(0, L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w, h, nullptr, 0, L"CfgTestHost");
    }
    ~Host() override { destroy(); }

protected:
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == WM_ERASEBKGND) {
            RECT r;
            GetClientRect(m_hwnd, &r);
            FillRect(reinterpret_cast<HDC>(w), &r, m_brush.get());
            return 1;
        }
        return wl::Window::windowProc(msg, w, l);
    }

private:
    wl::Brush m_brush;
};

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
