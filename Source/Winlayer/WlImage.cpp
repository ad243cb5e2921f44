/*
 * Loads a picture by reading the whole file into memory, wrapping a copy in an HGLOBAL stream, and
 * decoding it with GDI+. The decoded pixels are copied row by row into a 32-bit ARGB bitmap the
 * Image owns, and only then is the stream released, so nothing refers back to the file or the
 * stream afterwards.
 */
#include "WlImage.h"

#include <objidl.h>

#include <cstring>
#include <vector>

namespace wl {

namespace {

bool readAll(const std::wstring& path, std::vector<BYTE>& out)
{
    // The sharing flags let other programs keep writing, renaming or deleting the file while it is
    // read.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // Empty files and files of 64 MiB or more are refused, which also keeps the size within the
    // DWORD that ReadFile takes.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < 64 * 1024 * 1024;
    if (ok) {
        out.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // A short read counts as failure.
        ok = ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size();
    }
    CloseHandle(h);
    return ok;
}

// A stream over a copy of DATA; the stream frees the copy.
IStream* memoryStream(const std::vector<BYTE>& data)
{
    // CreateStreamOnHGlobal needs movable memory.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (!mem)
        return nullptr;
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        return nullptr;
    }
    std::memcpy(p, data.data(), data.size());
    GlobalUnlock(mem);
    IStream* stream = nullptr;
    // TRUE hands the memory to the stream, which frees it on its last Release; only when no stream
    // is made is it freed here.
    if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        GlobalFree(mem);
        return nullptr;
    }
    return stream;
}

} // namespace

bool Image::load(const std::wstring& path)
{
    // Cleared first, so any failure below leaves the Image empty.
    m_bitmap.reset();
    std::vector<BYTE> data;
    if (!readAll(path, data))
        return false;
    IStream* stream = memoryStream(data);
    if (!stream)
        return false;
    {
        // A bitmap decoded from a stream reads it lazily: copy the pixels into
        // one of our own before the stream goes.
        Gdiplus::Bitmap decoded(stream);
        UINT w = decoded.GetWidth(), h = decoded.GetHeight();
        if (decoded.GetLastStatus() == Gdiplus::Ok && w > 0 && h > 0) {
            Gdiplus::Rect r(0, 0, static_cast<INT>(w), static_cast<INT>(h));
            Gdiplus::BitmapData src = {};
            // Locking as 32bppARGB converts whatever format the file held.
            if (decoded.LockBits(&r, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &src) == Gdiplus::Ok) {
                std::unique_ptr<Gdiplus::Bitmap> own(
                    new Gdiplus::Bitmap(static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppARGB));
                Gdiplus::BitmapData dst = {};
                if (own->GetLastStatus() == Gdiplus::Ok &&
                    own->LockBits(&r, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &dst) == Gdiplus::Ok) {
                    // Rows are copied one by one because the two strides may differ; each row is
                    // width times 4 bytes, so a width of 3 copies 12 bytes.
                    for (UINT y = 0; y < h; ++y)
                        std::memcpy(static_cast<BYTE*>(dst.Scan0) + static_cast<size_t>(y) * dst.Stride,
                                    static_cast<const BYTE*>(src.Scan0) + static_cast<size_t>(y) * src.Stride,
                                    static_cast<size_t>(w) * 4);
                    own->UnlockBits(&dst);
                    // The bitmap is kept only once every row is copied.
                    m_bitmap = std::move(own);
                }
                decoded.UnlockBits(&src);
            }
        }
    }
    // The decoded bitmap is already destroyed at the end of the block above, before its stream is
    // released.
    stream->Release();
    return m_bitmap != nullptr;
}

} // namespace wl
