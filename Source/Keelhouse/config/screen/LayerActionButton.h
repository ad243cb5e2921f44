// Layer 1: the OK, Cancel and Default buttons; a click calls the layer's
// listeners with 1, 2 or 3.
#pragma once

#include "HvnActionButton.h"
#include "LayerBase.h"

#include <vector>

struct UiElementLayout;

class LayerActionButton : public LayerBase {
public:
    // Called with the listener's context and 1 (OK), 2 (Cancel) or 3 (Default).
    typedef void (*Listener)(void* context, int actionButtonType);

    LayerActionButton(ConfigurationUIBase* owner, int type);
    ~LayerActionButton() override { destory(); }

    bool loadData(ConfigurationUIData& data) override;
    bool create() override;
    bool show(int orientation) override;
    void applyTheme() override;
    void destory() override;

    void addListener(Listener listener, void* context) { m_listeners.push_back({listener, context}); }
    HvnActionButtonBase& button(int actionButtonType);

private:
    // One per button: the context its click passes to onClicked, naming the layer and the type.
    struct Hook {
        LayerActionButton* layer;
        int type;
    };
    static void onClicked(void* context);

    HvnActionButtonOk m_btOK;
    HvnActionButtonCancel m_btCancel;
    HvnActionButtonDefault m_btDefault;
    // Index is the type minus one; null until loadData sets them.
    const UiElementLayout* m_layouts[3];
    Hook m_hooks[3];
    // Called in the order added; nothing removes them.
    std::vector<std::pair<Listener, void*>> m_listeners;
};
