/*
 * Starts and stops GDI+ once per session, makes top-down 32-bit DIB sections, and saves pictures
 * as PNG. saveScreenPng copies a screen rectangle into a compatible bitmap through a memory DC,
 * then hands the bitmap to saveBitmapPng, which looks up the PNG encoder and saves through GDI+.
 */
#include "WlGdi.h"

#include <vector>

namespace wl {

bool GdiplusSession::start()
{
    // A second start reuses the running session.
    if (m_token)
        return true;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
}

void GdiplusSession::stop()
{
    if (m_token)
        Gdiplus::GdiplusShutdown(m_token);
    // Cleared so a later stop, or the destructor after stop, does nothing.
    m_token = 0;
}

Bitmap dibSection(HDC dc, int width, int height, void** bits)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return Bitmap(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0));
}

namespace {

bool pngEncoder(CLSID& clsid)
{
    UINT count = 0, size = 0;
    // The encoder list comes in two steps: its byte size first, then one buffer holding the array
    // and the strings it points into.
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    std::vector<BYTE> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

} // namespace

bool saveBitmapPng(HBITMAP bitmap, const wchar_t* path)
{
    CLSID clsid;
    if (!pngEncoder(clsid))
        return false;
    Gdiplus::Bitmap image(bitmap, nullptr);
    return image.GetLastStatus() == Gdiplus::Ok && image.Save(path, &clsid, nullptr) == Gdiplus::Ok;
}

bool saveScreenPng(const RECT& area, const wchar_t* path)
{
    // Example: area 10,20 to 110,70 gives a 100 x 50 capture.
    int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return false;
    WindowDc screen(nullptr);
    MemoryDc mem(screen.get());
    Bitmap bmp(CreateCompatibleBitmap(screen.get(), w, h));
    if (!mem.get() || !bmp)
        return false;
    {
        // Scoped so the bitmap is deselected from the memory DC before GDI+ reads it.
        Selection sel(mem.get(), bmp.get());
        if (!BitBlt(mem.get(), 0, 0, w, h, screen.get(), area.left, area.top, SRCCOPY))
            return false;
    }
    return saveBitmapPng(bmp.get(), path);
}

} // namespace wl
