// What the configuration screen shows a user: the screen's pixels read on
// the dialog's thread, whether its tiles and buttons show what they paint
// of themselves, and which windows differ between two pictures.
#pragma once

#include "CTunewellDlg.h"
#include "ConfigTestSupport.h"
#include "LayerActionButton.h"
#include "ScreenDriving.h"
#include "UiThreadCalls.h"
#include "WlGdi.h"

#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace cfg_test {

// The whole screen, 0x00RRGGBB row by row.
struct ScreenPicture {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;

    DWORD at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool empty() const { return pixels.empty(); }
    bool operator==(const ScreenPicture& o) const
    {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    bool operator!=(const ScreenPicture& o) const { return !(*this == o); }
};

// A 32-bit top-down DIB selected into a memory DC, cleared to black as a
// back buffer starts.
class PixelBuffer {
public:
    PixelBuffer(int w, int h) : m_w(w), m_dc(nullptr), m_bmp(wl::dibSection(nullptr, w, h, &m_bits))
    {
        m_old = m_bmp ? SelectObject(m_dc.get(), m_bmp.get()) : nullptr;
    }
    ~PixelBuffer()
    {
        if (m_old)
            SelectObject(m_dc.get(), m_old);
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    bool ok() const { return m_bits && m_dc.get(); }
    HDC dc() const { return m_dc.get(); }
    HBITMAP bitmap() const { return m_bmp.get(); }
    DWORD at(int x, int y) const
    {
        return static_cast<const DWORD*>(m_bits)[static_cast<size_t>(y) * m_w + x] & 0xFFFFFF;
    }
    DWORD* bits() { return static_cast<DWORD*>(m_bits); }

private:
    int m_w;
    void* m_bits = nullptr;
    wl::MemoryDc m_dc;
    wl::Bitmap m_bmp;
    HGDIOBJ m_old = nullptr;
};

// Reads the screen. Call on the dialog's thread (see onUiThread).
inline ScreenPicture readScreenHere()
{
    ScreenPicture p;
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    PixelBuffer buffer(cx, cy);
    wl::WindowDc screen(nullptr);
    if (!buffer.ok() || !screen.get() || !BitBlt(buffer.dc(), 0, 0, cx, cy, screen.get(), 0, 0, SRCCOPY))
        return p;
    GdiFlush();
    p.width = cx;
    p.height = cy;
    p.pixels.assign(buffer.bits(), buffer.bits() + static_cast<size_t>(cx) * cy);
    for (DWORD& px : p.pixels)
        px &= 0xFFFFFF;
    return p;
}

// Reads the screen on the dialog's thread.
inline ScreenPicture readScreen()
{
    ScreenPicture p;
    onUiThread([&] { p = readScreenHere(); });
    return p;
}

// Saves PICTURE as build/artifacts/NAME.png.
inline bool savePicture(const ScreenPicture& picture, const std::wstring& name)
{
    bool saved = false;
    onUiThread([&] {
        PixelBuffer buffer(picture.width, picture.height);
        if (!buffer.ok() || picture.empty())
            return;
        std::copy(picture.pixels.begin(), picture.pixels.end(), buffer.bits());
        wl::GdiplusSession gdiplus;
        gdiplus.start();
        saved = wl::saveBitmapPng(buffer.bitmap(), (artifactsDir() + L"\\" + name + L".png").c_str());
    });
    return saved;
}

// H's client area on the screen, cut to what its parents and the screen leave visible.
inline RECT visiblePart(HWND h)
{
    RECT r;
    GetClientRect(h, &r);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
    for (HWND p = GetParent(h); p; p = GetParent(p)) {
        RECT c;
        GetClientRect(p, &c);
        MapWindowPoints(p, nullptr, reinterpret_cast<POINT*>(&c), 2);
        IntersectRect(&r, &r, &c);
    }
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    IntersectRect(&r, &r, &screen);
    return r;
}

// How many pixels of H's visible part PICTURE shows otherwise than H paints
// itself now (into a back buffer, as its WM_PAINT does). On the dialog's thread.
inline long strayPixelsHere(const ScreenPicture& picture, HWND h)
{
    RECT client;
    GetClientRect(h, &client);
    RECT part = visiblePart(h);
    if (IsRectEmpty(&part) || client.right <= 0 || client.bottom <= 0)
        return 0;
    PixelBuffer own(client.right, client.bottom);
    if (!own.ok())
        return -1;
    SendMessageW(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(own.dc()), PRF_CLIENT);
    GdiFlush();
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    long stray = 0;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            if (picture.at(x, y) != own.at(x - origin.x, y - origin.y))
                ++stray;
    return stray;
}

// The screen's tiles and buttons that are shown: OK, Cancel, Default, the
// work environments, the device buttons and the tiles of the current set.
// On the dialog's thread.
inline std::vector<HWND> tilesAndButtonsHere(CTunewellDlg& dlg)
{
    std::vector<HWND> found;
    if (auto* actions = layerOf<LayerActionButton>(dlg))
        for (int t = 1; t <= 3; ++t)
            found.push_back(actions->button(t).hwnd());
    for (int id = 4615; id <= 4617; ++id)
        found.push_back(GetDlgItem(dlg.hwnd(), id));
    if (auto* devices = layerOf<LayerDeviceButton>(dlg))
        for (HvnDeviceButtonIcon* b : devices->buttons())
            found.push_back(b->hwnd());
    if (auto* tiles = layerOf<LayerPanelFunctionTile>(dlg)) {
        HvnFunctionTilePanel& panel = tiles->getTileDlg().panel();
        for (const auto& tile : panel.tiles(panel.getCurrentSet()))
            found.push_back(tile->hwnd());
    }
    std::vector<HWND> shown;
    for (HWND h : found)
        if (h && IsWindowVisible(h))
            shown.push_back(h);
    return shown;
}

// The tiles and buttons whose pixels on PICTURE are not what they paint,
// one "id: N pixels" each; empty when every one shows its own picture.
inline std::string unpaintedTilesAndButtons(CTunewellDlg& dlg, const ScreenPicture& picture)
{
    std::string list;
    onUiThread([&] {
        for (HWND h : tilesAndButtonsHere(dlg)) {
            long stray = strayPixelsHere(picture, h);
            if (stray != 0)
                list += " control " + std::to_string(GetDlgCtrlID(h)) + ": " + std::to_string(stray) + " pixels";
        }
    });
    return list;
}

// Whether a window of the screen (the dialog or one below it) still waits
// for its paint. Cheap: checked before the screen is read, which takes the
// dialog's thread away from its paints for long on a busy machine.
inline bool paintPending(CTunewellDlg& dlg)
{
    bool pending = false;
    onUiThread([&] {
        RECT r;
        pending = GetUpdateRect(dlg.hwnd(), &r, FALSE) != FALSE;
        EnumChildWindows(
            dlg.hwnd(),
            [](HWND child, LPARAM lp) -> BOOL {
                RECT r;
                if (IsWindowVisible(child) && GetUpdateRect(child, &r, FALSE))
                    *reinterpret_cast<bool*>(lp) = true;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&pending));
    });
    return pending;
}

// Waits until no window of the screen waits for its paint and the screen
// shows WANTED; SEEN is the last reading.
inline bool waitForScreen(CTunewellDlg& dlg, const ScreenPicture& wanted, ScreenPicture& seen, DWORD timeoutMs)
{
    return kh_test::waitFor([&] { return !paintPending(dlg) && (seen = readScreen()) == wanted; }, timeoutMs);
}

// Waits until the screen shows every tile and button as it paints itself
// and two readings in a row agree: the picture a user sees once the screen
// has painted. At the deadline says what was not painted and returns an
// empty picture.
inline ScreenPicture paintedScreen(CTunewellDlg& dlg, DWORD timeoutMs = 30000)
{
    ScreenPicture last, now;
    std::string unpainted = " (never read)";
    bool settled = kh_test::waitFor(
        [&] {
            if (paintPending(dlg))
                return false;
            now = readScreen();
            unpainted = now.empty() ? " (screen not read)" : unpaintedTilesAndButtons(dlg, now);
            bool same = unpainted.empty() && now == last;
            last = now;
            return same;
        },
        timeoutMs);
    if (settled)
        return now;
    std::printf("paintedScreen: after %lu ms the screen still did not show, as they paint themselves:%s\n",
                static_cast<unsigned long>(timeoutMs), unpainted.c_str());
    std::fflush(stdout);
    return ScreenPicture();
}

// The windows of the screen where A and B differ, innermost first, each
// with how many of its pixels differ; "the background" for the rest.
inline std::string differences(CTunewellDlg& dlg, const ScreenPicture& a, const ScreenPicture& b)
{
    if (a.width != b.width || a.height != b.height)
        return " pictures of different sizes";
    std::string list;
    onUiThread([&] {
        std::vector<bool> counted(a.pixels.size(), false);
        struct Walk {
            std::vector<HWND> windows;
        } walk;
        EnumChildWindows(
            dlg.hwnd(),
            [](HWND child, LPARAM lp) -> BOOL {
                if (IsWindowVisible(child))
                    reinterpret_cast<Walk*>(lp)->windows.push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&walk));
        // Children come after their parents: count the deepest first.
        for (auto it = walk.windows.rbegin(); it != walk.windows.rend(); ++it) {
            RECT part = visiblePart(*it);
            long n = 0;
            for (int y = part.top; y < part.bottom; ++y)
                for (int x = part.left; x < part.right; ++x) {
                    size_t i = static_cast<size_t>(y) * a.width + x;
                    if (!counted[i] && a.pixels[i] != b.pixels[i])
                        ++n;
                    counted[i] = true;
                }
            if (n > 0) {
                RECT pending;
                bool waits = GetUpdateRect(*it, &pending, FALSE) != FALSE;
                wchar_t cls[32] = {};
                GetClassNameW(*it, cls, 32);
                char line[192];
                std::snprintf(line, sizeof line, " [%s %d at (%ld,%ld)-(%ld,%ld): %ld pixels%s]",
                              kh_test::utf8(cls).c_str(), GetDlgCtrlID(*it), part.left, part.top, part.right,
                              part.bottom, n, waits ? ", its paint still pending" : "");
                list += line;
            }
        }
        long rest = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            if (!counted[i] && a.pixels[i] != b.pixels[i])
                ++rest;
        if (rest > 0)
            list += " [the background: " + std::to_string(rest) + " pixels]";
    });
    return list;
}

} // namespace cfg_test
