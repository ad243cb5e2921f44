// The skin beside the program: every picture that the sample device
// configuration can name exists, decodes, has its size folder's size and is
// opaque; the scroll-bar bitmap is a grid of 9 x 3 square parts. A missing
// skin ends the configuration program at its start, so this is checked on
// the files the build puts in bin, not on the sources.
#include "CQMXml.h"
#include "CXmlDoc.h"
#include "QMRecords.h"
#include "TestSupport.h"
#include "WlGdi.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t* const kColours[] = {L"Blue", L"Orange", L"Purple"};

// The parameter choices of the volume and brightness editors.
const std::map<std::wstring, std::vector<std::wstring>> kVariants = {
    {L"Volume", {L"Up", L"Down", L"Mute"}},
    {L"Brightness", {L"Up", L"Down", L"Max", L"Min", L"On/Off"}},
};

std::wstring tileDir()
{
    return kh_test::binDir() + L"\\Skin\\Tile";
}

// Name with blanks to '_'; for "Volume" and "Brightness" a non-empty
// parameter follows with '/' to '_'; then the colour.
std::wstring pictureFileName(const std::wstring& name, std::wstring parameter, const wchar_t* colour)
{
    std::wstring file = name;
    for (wchar_t& c : file)
        if (c == L' ')
            c = L'_';
    if ((name == L"Volume" || name == L"Brightness") && !parameter.empty()) {
        for (wchar_t& c : parameter)
            if (c == L'/')
                c = L'_';
        file += L"_" + parameter;
    }
    return file + L"_" + colour + L".png";
}

std::vector<std::wstring> sizeFolders()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd = {};
    HANDLE h = FindFirstFileW((tileDir() + L"\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring n = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != L"." && n != L"..")
            names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

// The folder a device button of w x h takes: the smallest picture size that
// covers it, the first listed of equal ones; "WxH" with a lower-case x only.
std::wstring matchedFolder(const std::vector<std::wstring>& folders, long w, long h, SIZE& size)
{
    std::wstring best;
    long bestExcess = LONG_MAX;
    for (const std::wstring& f : folders) {
        std::vector<std::wstring> parts = splitString(f, L'x');
        if (parts.size() != 2)
            continue;
        long fw = std::wcstol(parts[0].c_str(), nullptr, 10);
        long fh = std::wcstol(parts[1].c_str(), nullptr, 10);
        if (fw < w || fh < h)
            continue;
        long excess = (fw - w) + (fh - h);
        if (excess < bestExcess) {
            bestExcess = excess;
            best = f;
            size = {fw, fh};
        }
    }
    return best;
}

std::vector<std::wstring> sampleModels()
{
    std::vector<std::wstring> models;
    CXmlDoc doc;
    if (!doc.Load((kh_test::binDir() + L"\\Quillmark.xml").c_str()))
        return models;
    doc.ResetMainPosition();
    while (doc.FindChildElement(L"Device")) {
        std::vector<std::wstring> names = splitString(doc.GetAttribute(doc.GetChildPosition(), L"ModelName"), L',');
        if (!names.empty())
            models.push_back(names[0]);
    }
    return models;
}

struct Needed {
    SIZE size;
    std::wstring why;
};

// Every picture path below Skin\Tile that the sample can name, with the
// size it must have: each offered function at each tile size, and at the
// folder each device button takes, with the parameters a button can carry.
std::map<std::wstring, Needed> neededPictures(size_t& devices)
{
    std::map<std::wstring, Needed> needed;
    std::vector<std::wstring> folders = sizeFolders();
    devices = 0;
    for (const std::wstring& model : sampleModels()) {
        std::unique_ptr<CQMXml> xml(new CQMXml());
        DeviceInfo info;
        wcsncpy(info.modelName, model.c_str(), DEVICE_INFO_TEXT - 1);
        if (!xml->m_xml.Load((kh_test::binDir() + L"\\Quillmark.xml").c_str()) || !xml->parseXml(info)) {
            ADD_FAILURE() << "the sample does not load for " << kh_test::utf8(model);
            continue;
        }
        ++devices;

        // Function name -> parameters a device button may show it with.
        std::map<std::wstring, std::vector<std::wstring>> offered;
        for (const std::wstring* ids : {&xml->m_normalFunctionIds, &xml->m_winLogonFunctionIds, &xml->m_fnFunctionIds})
            for (DWORD id : parseFunctionIds(*ids))
                if (const FuncData* f = xml->findFunction(id)) {
                    // A button shows a newly given function with the
                    // function's own parameter; a tile with none.
                    std::vector<std::wstring>& params = offered[f->Name];
                    params.push_back(L"");
                    params.push_back(f->AppParameter);
                    auto v = kVariants.find(f->Name);
                    if (v != kVariants.end())
                        params.insert(params.end(), v->second.begin(), v->second.end());
                }
        for (const auto& button : xml->m_deviceButtons)
            for (const DefaultConfiguration& d : button->DefaultConfigurations)
                if (const FuncData* f = xml->findFunction(d.FunctionId))
                    offered[f->Name].push_back(d.AppParameter);

        for (const auto& style : xml->m_styles) {
            const std::wstring& tileSize = style->FunctionTile.TileSize;
            std::vector<std::wstring> wh = splitString(tileSize, L'x');
            if (wh.size() != 2) {
                ADD_FAILURE() << "TileSize " << kh_test::utf8(tileSize);
                continue;
            }
            SIZE ts = {std::wcstol(wh[0].c_str(), nullptr, 10), std::wcstol(wh[1].c_str(), nullptr, 10)};
            for (const auto& f : offered)
                for (const wchar_t* colour : kColours)
                    needed[tileSize + L"\\" + pictureFileName(f.first, L"", colour)] = {ts, L"tile"};

            for (const auto& b : style->ButtonStyles) {
                long w = b->Rect0.right - b->Rect0.left, h = b->Rect0.bottom - b->Rect0.top;
                SIZE bs = {};
                std::wstring folder = matchedFolder(folders, w, h, bs);
                if (folder.empty()) {
                    ADD_FAILURE() << "no size folder covers a button of " << w << "x" << h;
                    continue;
                }
                for (const auto& f : offered)
                    for (const std::wstring& p : f.second)
                        for (const wchar_t* colour : kColours)
                            needed[folder + L"\\" + pictureFileName(f.first, p, colour)] = {bs, L"button"};
            }
        }
    }
    return needed;
}

// Empty when the picture is usable as a tile: it decodes, has the size, no
// pixel lets the background through, and it shows a light mark on a darker
// ground (not one flat colour).
std::string checkPicture(const std::wstring& path, SIZE size)
{
    if (!kh_test::fileExists(path))
        return "missing";
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok)
        return "does not decode";
    if (static_cast<long>(bitmap.GetWidth()) != size.cx || static_cast<long>(bitmap.GetHeight()) != size.cy)
        return "is " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight());
    Gdiplus::Rect all(0, 0, size.cx, size.cy);
    Gdiplus::BitmapData data = {};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return "cannot be read";
    long translucent = 0, light = 0;
    for (long y = 0; y < size.cy; ++y) {
        const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
        for (long x = 0; x < size.cx; ++x) {
            DWORD p = row[x];
            if ((p >> 24) != 0xFF)
                ++translucent;
            if (((p >> 16) & 0xFF) > 230 && ((p >> 8) & 0xFF) > 230 && (p & 0xFF) > 230)
                ++light;
        }
    }
    bitmap.UnlockBits(&data);
    if (translucent)
        return std::to_string(translucent) + " pixels not opaque";
    long area = size.cx * size.cy;
    if (light * 50 < area || light * 2 > area)
        return "no clear mark (" + std::to_string(light) + " light pixels)";
    return std::string();
}

class SkinPictures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gdiplus.start()); }
    wl::GdiplusSession m_gdiplus;
};

TEST_F(SkinPictures, EveryPictureTheSampleNamesIsThereAtItsSizeAndOpaque)
{
    size_t devices = 0;
    std::map<std::wstring, Needed> needed = neededPictures(devices);
    ASSERT_GT(devices, 0u);
    // The walk really reads the sample: a tile, a parameter variant, a
    // two-word name and a button folder each appear.
    for (const wchar_t* p : {L"96x96\\Volume_Blue.png", L"64x64\\Screen_Rotation_Orange.png",
                             L"200x110\\Volume_Up_Blue.png", L"140x80\\Brightness_On_Off_Purple.png"}) {
        SCOPED_TRACE(kh_test::utf8(p));
        EXPECT_EQ(1u, needed.count(p));
    }
    for (const auto& n : needed) {
        SCOPED_TRACE(kh_test::utf8(n.second.why + L" " + n.first));
        EXPECT_EQ("", checkPicture(tileDir() + L"\\" + n.first, n.second.size));
    }
}

// An 8-bit bitmap whose colour table holds the given colours, a stripe each.
std::string paletteBitmap(const std::vector<COLORREF>& colours)
{
    const int w = 4, h = static_cast<int>(colours.size());
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof(bi);
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 8;
    bi.biClrUsed = static_cast<DWORD>(colours.size());
    std::string table;
    for (COLORREF c : colours) {
        RGBQUAD q = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
        table.append(reinterpret_cast<const char*>(&q), sizeof(q));
    }
    std::string pixels;
    for (int y = 0; y < h; ++y)
        pixels.append(w, static_cast<char>(y));
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = static_cast<DWORD>(sizeof(fh) + sizeof(bi) + table.size());
    fh.bfSize = static_cast<DWORD>(fh.bfOffBits + pixels.size());
    return std::string(reinterpret_cast<const char*>(&fh), sizeof(fh)) +
           std::string(reinterpret_cast<const char*>(&bi), sizeof(bi)) + table + pixels;
}

// The pixels of a bitmap file loaded as the tile window loads its skin, with
// or without the mapping of the 3-D greys to the system colours.
std::vector<DWORD> loadedPixels(const std::wstring& path, bool map3d, BITMAP& info)
{
    std::vector<DWORD> pixels;
    UINT flags = LR_LOADFROMFILE | (map3d ? LR_LOADMAP3DCOLORS : 0);
    wl::Bitmap bitmap(static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags)));
    if (!bitmap.get() || !GetObjectW(bitmap.get(), sizeof(info), &info))
        return pixels;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    pixels.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap.get(), 0, info.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight)
        pixels.clear();
    return pixels;
}

TEST_F(SkinPictures, ScrollBarSkinIsANineByThreeGridUntouchedByTheSystemColours)
{
    const std::wstring skin = kh_test::binDir() + L"\\Skin\\Scrollbar\\Scrollbar.bmp";
    BITMAP info = {};
    std::vector<DWORD> mapped = loadedPixels(skin, true, info);
    ASSERT_FALSE(mapped.empty()) << "Skin\\Scrollbar\\Scrollbar.bmp does not load";
    EXPECT_EQ(0, info.bmWidth % 9);
    EXPECT_EQ(0, info.bmHeight % 3);
    // Square parts as wide as the bar the tile window shows (16 pixels), so
    // the arrows are copied, not stretched.
    EXPECT_EQ(16, info.bmWidth / 9);
    EXPECT_EQ(16, info.bmHeight / 3);

    // The loader may recolour greys of the colour table; the skin must look
    // the same whatever the user's 3-D colours are. A bitmap with those
    // greys shows the check bites here.
    struct Case {
        const char* name;
        std::wstring path;
        bool same;
    };
    const std::wstring grey = kh_test::binDir() + L"\\skin_test_grey.bmp";
    ASSERT_TRUE(kh_test::writeFileBytes(
        grey, paletteBitmap({RGB(128, 128, 128), RGB(192, 192, 192), RGB(223, 223, 223), RGB(45, 115, 196)})));
    for (const Case& c : {Case{"skin", skin, true}, Case{"3-D greys", grey, false}}) {
        SCOPED_TRACE(c.name);
        BITMAP a = {}, b = {};
        std::vector<DWORD> with = loadedPixels(c.path, true, a);
        std::vector<DWORD> without = loadedPixels(c.path, false, b);
        ASSERT_FALSE(with.empty());
        EXPECT_EQ(c.same, with == without);
    }
    DeleteFileW(grey.c_str());
}

} // namespace
