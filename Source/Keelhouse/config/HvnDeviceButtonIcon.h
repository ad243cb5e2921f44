// A hardware button drawn as the picture of its function.
#pragma once

#include "HvnDeviceButtonBase.h"

#include <string>
#include <vector>

class HvnDeviceButtonIcon : public HvnDeviceButtonBase {
public:
    // The subfolders of FOLDER (the program's "\Skin\Tile"), sorted by name
    // so that ties between equal sizes fall the same way on every system.
    static std::vector<std::wstring> getSkinSizeFolders(const std::wstring& folder);
    static std::vector<std::wstring> getSkinSizeFolders();
    // The "WxH" folder that covers RECT with the least excess; the earlier
    // one on a tie; empty when none covers it.
    static std::wstring getMatchedSizeFolderName(const std::vector<std::wstring>& folders, const RECT& rect);
    // RECT0 turned for ORIENTATION (0..3) on a screen of CX x CY pixels.
    static bool orientationRect(const RECT& rect0, int orientation, int cx, int cy, RECT& out);
};
