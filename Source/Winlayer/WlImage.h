// Skin pictures: PNG or BMP read into memory and decoded at once into a
// bitmap the program owns, so the file is closed (not locked) afterwards.
#pragma once

#include "WlGdi.h"

#include <memory>
#include <string>

namespace wl {

class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // False (the previous picture released) when the file cannot be read or
    // decoded. GDI+ must be running.
    bool load(const std::wstring& path);
    void reset() { m_bitmap.reset(); }

    Gdiplus::Bitmap* get() const { return m_bitmap.get(); }
    explicit operator bool() const { return m_bitmap != nullptr; }
    int width() const { return m_bitmap ? static_cast<int>(m_bitmap->GetWidth()) : 0; }
    int height() const { return m_bitmap ? static_cast<int>(m_bitmap->GetHeight()) : 0; }

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

} // namespace wl
