// A hardware button drawn as the picture of its function: placed for the
// display orientation, framed when selected, reporting its assignments when
// tapped.
#pragma once

#include "HvnDeviceButtonBase.h"
#include "HvnFunctionIcon.h"

#include <string>
#include <vector>

class HvnDeviceButtonIcon : public HvnDeviceButtonBase, public HvnFunctionIcon {
public:
    // Control id of the first device button window of the process.
    static const UINT FIRST_CONTROL_ID = 0x2300;

    HvnDeviceButtonIcon();
    ~HvnDeviceButtonIcon() override;

    using HvnDeviceButtonBase::addClickListener;
    using HvnFunctionIcon::addClickListener;

    // RECT and ID are not used: the window takes the next id of the process
    // and its place from moveToOrientationRect.
    bool create(const RECT& rect, HWND parent, int id) override;
    void destory() override;
    bool enable(bool on) override;
    bool isEnaled() override;
    bool select(bool on) override;
    bool isSelected() override;
    bool setProgramable(bool on) override;
    bool isProgramable() override;
    bool moveToOrientationRect(int orientation) override;
    bool setShowFunction(const FuncData& record) override;
    void setTextHeight(int height) override;
    int getTextHeight() override;
    bool setTheme(int mode) override;
    void setExcludeFunctionIds(const std::wstring& ids) override;
    std::wstring getExcludeFunctionIds() override;

    // The picture of RECORD from the size folder that suits the button.
    bool showFunction(const FuncData& record);
    static void onClicked(void* context);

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
