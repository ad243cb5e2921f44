// Layer 2: one device button per button layout of the Style, each carrying
// its three default and three current assignments.
#pragma once

#include "ControllerPorts.h"
#include "HvnDeviceButtonIcon.h"
#include "LayerBase.h"

#include <vector>

struct ButtonStyle;

// Serves the screen as a layer and the controller as its DeviceButtonsPort; index i is a button's
// place in m_buttons (create's layout order) and is not range-checked, so it must be below
// buttonCount.
class LayerDeviceButton : public LayerBase, public DeviceButtonsPort {
public:
    LayerDeviceButton(ConfigurationUIBase* owner, int type);
    // destory clears both lists, so running it after an explicit destory frees nothing twice.
    ~LayerDeviceButton() override { destory(); }

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override;

    void selectButton(DWORD id) override;
    // Null, after a log line, when no button is selected.
    HvnDeviceButtonIcon* getSelectedButton() const;
    void showWorkEnvironmentFunctions(int workEnvironmentType);
    const std::vector<HvnDeviceButtonIcon*>& buttons() const { return m_buttons; }

    // DeviceButtonsPort
    size_t buttonCount() const override { return m_buttons.size(); }
    DWORD buttonId(size_t i) const override { return static_cast<DWORD>(m_buttons[i]->m_buttonId); }
    FuncData defaultFunction(size_t i, DWORD wt) const override;
    void setDefaultFunction(size_t i, DWORD wt, const FuncData& function) override;
    FuncData currentFunction(size_t i, DWORD wt) const override;
    void setCurrentFunction(size_t i, DWORD wt, const FuncData& function) override;
    bool isProgramable(size_t i) const override { return m_buttons[i]->isProgramable(); }
    void setProgramable(size_t i, bool programable) override { m_buttons[i]->setProgramable(programable); }
    void enableButton(size_t i, bool enable) override { m_buttons[i]->enable(enable); }
    std::wstring excludeFunctionIds(size_t i) const override { return m_buttons[i]->getExcludeFunctionIds(); }
    int selectedButton() const override;
    void showFunction(size_t i, const FuncData& function) override { m_buttons[i]->setShowFunction(function); }

private:
    // Borrowed from the style chosen by loadData; not owned.
    std::vector<ButtonStyle*> m_layouts;
    // Owned: created in create, deleted in destory.
    std::vector<HvnDeviceButtonIcon*> m_buttons;
};
