// Driving the real configuration screen in a test: its layers, device
// buttons and tiles found by what they serve, clicks as their own messages.
#pragma once

#include "CTunewellDlg.h"
#include "ConfigTestSupport.h"
#include "ConfigurationUIBase.h"
#include "LayerDeviceButton.h"
#include "LayerPanelFunctionTile.h"

#include <windows.h>

#include <string>

namespace cfg_test {

const wchar_t kProductKey[] = L"Software\\Workhaven\\Quillmark";

// The version query answers a Windows 11 build.
inline bool windows11Version(std::wstring& v)
{
    v = L"10.0.22631";
    return true;
}

inline void clearAssignments()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegDeleteTreeW(root, (std::wstring(kProductKey) + L"\\CurrentFunction").c_str());
}

template <class L>
L* layerOf(CTunewellDlg& dlg)
{
    ConfigurationUIBase* ui = dlg.configurationUI();
    for (int i = 0; ui && i < 16; ++i)
        if (L* l = dynamic_cast<L*>(ui->getLayer(i)))
            return l;
    return nullptr;
}

inline HvnDeviceButtonIcon* deviceButton(CTunewellDlg& dlg, int id)
{
    if (auto* layer = layerOf<LayerDeviceButton>(dlg))
        for (HvnDeviceButtonIcon* b : layer->buttons())
            if (b->m_buttonId == id)
                return b;
    return nullptr;
}

// The tile of the current set that serves CODE.
inline HWND tileOf(CTunewellDlg& dlg, DWORD code)
{
    auto* layer = layerOf<LayerPanelFunctionTile>(dlg);
    if (!layer)
        return nullptr;
    HvnFunctionTilePanel& panel = layer->getTileDlg().panel();
    for (const auto& tile : panel.tiles(panel.getCurrentSet()))
        if (tile->getFunction() && tile->getFunction()->FunctionCode == code)
            return tile->hwnd();
    return nullptr;
}

} // namespace cfg_test
