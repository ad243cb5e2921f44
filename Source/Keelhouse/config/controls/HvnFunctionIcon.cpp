/*
 * Implements the picture control. setPicture checks the file and loads it, and paint stretches the
 * bitmap over the client and adds a frame chosen by the visual state. A mouse press captures the
 * pointer, and a release that counts as a click calls notifyClick, unless a touch slide since the
 * press set the moved flag.
 */
#include "HvnFunctionIcon.h"

#include "CHVLog.h"

#include <cstdlib>

namespace {

// The last touch y of every icon: touch messages come one at a time on the UI thread.
int gIconLastTouchY = 0;

} // namespace

HvnFunctionIcon::HvnFunctionIcon()
    : m_parent(nullptr), m_textHeight(0), m_hoverFrameColor(0xFFFFFF), m_hoverFrameWidth(2),
      m_pressedFrameColor(0x1D1814), m_pressedFrameWidth(4), m_selectedFrameColor(0x00FFFF), m_selectedFrameWidth(12),
      m_programmable(false)
{
}

bool HvnFunctionIcon::create(HWND parent, UINT id)
{
    m_parent = parent;
    // The window starts zero-sized at the origin until it is moved into place.
    if (!Window::create(0, L"", 0x5000010D, 0, 0, 0, 0, parent, id, L"Static")) {
        gLog.log(L"HvnFunctionIcon::create Create fail, NULL == pWndTilePanel nTileIdd=%d left=%d top=%d right=%d "
                 L"bottom=%d",
                 id, 0, 0, 0, 0);
        return false;
    }
    return registerForTouch(L"HvnFunctionIcon::create RegisterTouchWindow fail, GetLastError=%d");
}

bool HvnFunctionIcon::setPicture(const std::wstring& imagePath)
{
    if (imagePath.empty()) {
        gLog.log(L"HvnFunctionIcon::setPicture fail imagePath is empty");
        return false;
    }
    DWORD a = GetFileAttributesW(imagePath.c_str());
    // A directory or an unreadable path counts as missing; m_imagePath and the loaded bitmap keep
    // their previous values.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
        gLog.log(L"HvnFunctionIcon::setPicture fail, pic file do not exist, imagePath:%s", imagePath.c_str());
        return false;
    }
    m_imagePath = imagePath;
    return loadImage();
}

bool HvnFunctionIcon::loadImage()
{
    gLog.log(L"HvnFunctionIcon::loadImage, image file:%s", m_imagePath.c_str());
    // When decoding fails, m_imagePath already names the new file.
    if (!m_imageBitmap.load(m_imagePath)) {
        gLog.log(L"HvnFunctionIcon::loadImage Gdiplus::Bitmap::FromFile fail");
        return false;
    }
    return true;
}

LRESULT HvnFunctionIcon::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        trackHover(lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        pressWithCapture();
        break;
    case WM_LBUTTONUP:
        // Because capture was taken on press, the release arrives here even outside the window.
        if (releaseCapturedPress(lParam))
            notifyClick();
        break;
    case WM_CAPTURECHANGED:
        // Only the tracker hears of the lost capture; the visual state is left as it was.
        m_press.captureLost();
        break;
    default:
        break;
    }
    return HvnPressableControl::windowProc(msg, wParam, lParam);
}

void HvnFunctionIcon::onContacts(const std::vector<wl::TouchContact>& contacts)
{
    for (const wl::TouchContact& c : contacts) {
        int dy = 0;
        // A step over 2 pixels either way marks a slide: y going from 100 to 103 gives dy 3 and
        // sets moved. One last-y value is shared by all icons.
        if (hvn::followSlide(c, m_hwnd, gIconLastTouchY, dy) && std::abs(dy) > 2)
            m_moved = TRUE;
    }
}

void HvnFunctionIcon::paint(HDC dc, const RECT& client)
{
    int L = client.left, T = client.top, W = client.right - client.left, H = client.bottom - client.top;
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    if (m_imageBitmap) {
        if (g.DrawImage(m_imageBitmap.get(), L, T, W, H) != Gdiplus::Ok)
            gLog.log(L"HvnFunctionIcon::drawImage graphics.DrawImage fail, image file:%s", m_imagePath.c_str());
    } else {
        gLog.log(L"HvnFunctionIcon::drawImage fail, NULL == m_imageBitmap, image file:%s", m_imagePath.c_str());
    }
    COLORREF color = 0;
    int width = 0;
    switch (m_state) {
    case STATE_HOVER:
        color = m_hoverFrameColor;
        width = m_hoverFrameWidth;
        break;
    case STATE_PRESSED:
        color = m_pressedFrameColor;
        width = m_pressedFrameWidth;
        break;
    case STATE_SELECTED:
        // A selected button that is not programmable gets a fixed colour instead of the theme's
        // selection colour.
        color = m_programmable ? m_selectedFrameColor : hvn::SELECTION_NOT_PROGRAMMABLE;
        width = m_selectedFrameWidth;
        break;
    default:
        break;
    }
    // The normal state has width 0, so no frame is drawn.
    if (width > 0)
        hvn::drawFrame(g, client, color, static_cast<Gdiplus::REAL>(width));
}
