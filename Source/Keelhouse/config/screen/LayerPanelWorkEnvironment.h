// Layer 4: the Desktop, WinLogon and Fn buttons, one below the other; a
// click selects one and calls the layer's listeners with its index.
#pragma once

#include "ControllerPorts.h"
#include "HvnWorkEnvironmentButton.h"
#include "LayerBase.h"

#include <vector>

struct UiElementLayout;

class LayerPanelWorkEnvironment : public LayerBase, public WorkEnvironmentPort {
public:
    typedef void (*Listener)(void* context, int workEnvironmentButtonType);

    LayerPanelWorkEnvironment(ConfigurationUIBase* owner, int type);
    ~LayerPanelWorkEnvironment() override { destory(); }

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override;

    void addListener(Listener listener, void* context) { m_listeners.push_back({listener, context}); }
    HvnWorkEnvironmentButton& button(int k) { return *m_buttons[k]; }

    // WorkEnvironmentPort
    int selectedWorkEnvironment() const override;
    void selectWorkEnvironment(int wt) override;
    void showFnButton(bool show) override;

    // The buttons' places for a layout rectangle (L, T, R, B) and the text
    // height of the three: rows of a third each, right-aligned when narrow.
    static int place(const RECT& layout, RECT out[3]);

private:
    struct Hook {
        LayerPanelWorkEnvironment* layer;
        int index;
    };
    static void onClicked(void* context);

    HvnWorkEnvironmentButton m_hvnWorkEnvironmentButtonNormal;
    HvnWorkEnvironmentButton m_hvnWorkEnvironmentButtonWinlogon;
    HvnWorkEnvironmentButton m_hvnWorkEnvironmentButtonFn;
    HvnWorkEnvironmentButton* m_buttons[3];
    const UiElementLayout* m_layout;
    Hook m_hooks[3];
    std::vector<std::pair<Listener, void*>> m_listeners;
};
