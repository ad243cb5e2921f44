/*
 * Picks the skin folder whose "WxH" size covers a button, and turns rectangles for the screen's
 * orientation. getSkinSizeFolders lists and sorts the folders, and getMatchedSizeFolderName
 * chooses among them by least excess.
 */
#include "HvnDeviceButtonIcon.h"

#include "CHVLog.h"
#include "TunewellGlobals.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

std::vector<std::wstring> HvnDeviceButtonIcon::getSkinSizeFolders(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*.*").c_str(), &fd);
    // A folder that cannot be searched gives an empty list, and so no match later.
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // The file system's own order differs between systems.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        int c = _wcsicmp(a.c_str(), b.c_str());
        // Names that are equal but for case fall back to the case-sensitive order, so "64X64"
        // always comes before "64x64".
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::vector<std::wstring> HvnDeviceButtonIcon::getSkinSizeFolders()
{
    return getSkinSizeFolders(gExeFolderPath + L"\\Skin\\Tile");
}

std::wstring HvnDeviceButtonIcon::getMatchedSizeFolderName(const std::vector<std::wstring>& folders, const RECT& rect)
{
    // Sizes are taken as long long so that the subtractions cannot overflow int.
    long long w = static_cast<long long>(rect.right) - rect.left;
    long long h = static_cast<long long>(rect.bottom) - rect.top;
    const std::wstring* best = nullptr;
    long long bestExcess = 0;
    for (const std::wstring& name : folders) {
        std::vector<std::wstring> parts = splitString(name, L'x');
        if (parts.size() != 2)
            continue;
        long long W = _wtoi(parts[0].c_str());
        long long H = _wtoi(parts[1].c_str());
        if (W < w || H < h)
            continue;
        // Example: a 100x80 button and the folders 96x96, 128x96 and 120x120. 96x96 is too narrow,
        // 128x96 has excess 28+16=44, and 120x120 has 20+40=60, so 128x96 wins. The strict < keeps
        // the earlier folder when the excess is equal.
        long long excess = (W - w) + (H - h);
        if (!best || excess < bestExcess) {
            best = &name;
            bestExcess = excess;
        }
    }
    if (!best) {
        gLog.log(L"HvnDeviceButtonIcon::getMatchedSizeFolderName fail, do not find same size folder, "
                 L"deviceButtonWidth: %d, deviceButtonHeight:%d",
                 static_cast<int>(w), static_cast<int>(h));
        return std::wstring();
    }
    return *best;
}

bool HvnDeviceButtonIcon::orientationRect(const RECT& r, int orientation, int cx, int cy, RECT& out)
{
    switch (orientation) {
    case 0:
        out = r;
        return true;
    case 1:
        // A quarter turn swaps width and height; for example, {10,20,50,30} with CX 1080 becomes
        // {1050,10,1060,50}.
        out = RECT{cx - r.bottom, r.left, cx - r.top, r.right};
        return true;
    case 2:
        out = RECT{cx - r.right, cy - r.bottom, cx - r.left, cy - r.top};
        return true;
    case 3:
        out = RECT{r.top, cy - r.right, r.bottom, cy - r.left};
        return true;
    default:
        // An unknown orientation returns false and leaves OUT unchanged.
        return false;
    }
}
