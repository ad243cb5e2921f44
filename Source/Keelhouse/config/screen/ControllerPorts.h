// What the controller reads and changes on the configuration screen, one
// small interface per layer it works with. The layers implement them; the
// controller's tests put plain fakes in their place.
#pragma once

#include "QMRecords.h"

#include <string>

// The device-button layer: the hardware buttons in layout order.
class DeviceButtonsPort {
public:
    virtual ~DeviceButtonsPort() = default;
    virtual size_t buttonCount() const = 0;
    virtual DWORD buttonId(size_t i) const = 0;
    virtual FuncData defaultFunction(size_t i, DWORD wt) const = 0;
    virtual void setDefaultFunction(size_t i, DWORD wt, const FuncData& function) = 0;
    virtual FuncData currentFunction(size_t i, DWORD wt) const = 0;
    virtual void setCurrentFunction(size_t i, DWORD wt, const FuncData& function) = 0;
    virtual bool isProgramable(size_t i) const = 0;
    virtual void setProgramable(size_t i, bool programable) = 0;
    virtual void enableButton(size_t i, bool enable) = 0;
    virtual std::wstring excludeFunctionIds(size_t i) const = 0;
    // Selects the button with ID and deselects every other.
    virtual void selectButton(DWORD id) = 0;
    // The first selected button in layout order, or -1.
    virtual int selectedButton() const = 0;
    // The button shows the picture of FUNCTION.
    virtual void showFunction(size_t i, const FuncData& function) = 0;
};

// The work-environment panel: Desktop 0, WinLogon 1, Fn 2.
class WorkEnvironmentPort {
public:
    virtual ~WorkEnvironmentPort() = default;
    // The selected button, or -1 when none is.
    virtual int selectedWorkEnvironment() const = 0;
    // Selects WT and deselects the other two (no event).
    virtual void selectWorkEnvironment(int wt) = 0;
    virtual void showFnButton(bool show) = 0;
};

// The function tile panel and its tile window.
class FunctionTilesPort {
public:
    virtual ~FunctionTilesPort() = default;
    // Shows the tile set of WT.
    virtual void showWorkEnvironmentTiles(int wt) = 0;
    // Lays the tiles out again for ORIENTATION, back at the top.
    virtual void layoutTiles(int orientation) = 0;
    virtual void selectTilesByFunctionCode(DWORD code) = 0;
    // IDS: comma-separated function Ids, in every tile set.
    virtual void enableTilesByFunctionIds(bool enable, const std::wstring& ids) = 0;
    virtual void enableTileWindow(bool enable) = 0;
    virtual bool isTileWindowEnabled() const = 0;
};

// The function information panel.
class FunctionInfoPort {
public:
    virtual ~FunctionInfoPort() = default;
    virtual void showFunction(const FuncData& function) = 0;
};
