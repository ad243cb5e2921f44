/*
 * Builds, places and themes the OK, Cancel and Default buttons and forwards their clicks to the
 * layer's listeners. loadData must come before show: it stores each button's layout and font
 * height, and show returns false while the layouts are unset. create makes the windows at zero
 * size and hooks each click to onClicked with that button's Hook; show later moves each button to
 * its layout's rectangle for the orientation.
 */
#include "LayerActionButton.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIBase.h"
#include "LayerGeometry.h"

LayerActionButton::LayerActionButton(ConfigurationUIBase* owner, int type)
    : LayerBase(owner, type), m_layouts{}, m_hooks{{this, 1}, {this, 2}, {this, 3}}
{
}

// Any type other than 1 or 2 gives the Default button.
HvnActionButtonBase& LayerActionButton::button(int actionButtonType)
{
    return actionButtonType == 1 ? static_cast<HvnActionButtonBase&>(m_btOK)
           : actionButtonType == 2 ? static_cast<HvnActionButtonBase&>(m_btCancel)
                                   : static_cast<HvnActionButtonBase&>(m_btDefault);
}

bool LayerActionButton::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerActionButton::loadData fail, NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    // Slot t-1 holds the layout of type t, as show and the font loop read it.
    m_layouts[0] = &style->OkButton;
    m_layouts[1] = &style->CancelButton;
    m_layouts[2] = &style->DefaultButton;
    for (int t = 1; t <= 3; ++t)
        button(t).m_fontHeight = static_cast<int>(m_layouts[t - 1]->TextHeight);
    return true;
}

bool LayerActionButton::create()
{
    const wchar_t* captions[] = {L"OK", L"Cancel", L"Default"};
    const wchar_t* names[] = {L"m_btOK", L"m_btCancel", L"m_btDefault"};
    const UINT ids[] = {4612, 4613, 4614};
    // Zero-sized at creation; show gives each button its place.
    RECT empty = {};
    for (int t = 1; t <= 3; ++t) {
        HvnActionButtonBase& b = button(t);
        b.setText(captions[t - 1]);
        if (!b.create(m_owner->getOwnerDlg(), ids[t - 1], empty, 0x5000400B)) {
            gLog.log(L"LayerActionButton::create %s.Create fail GetLastError=%d", names[t - 1], GetLastError());
            return false;
        }
        b.addClickListener(&LayerActionButton::onClicked, &m_hooks[t - 1]);
    }
    return true;
}

void LayerActionButton::onClicked(void* context)
{
    const Hook* hook = static_cast<const Hook*>(context);
    // Copied first, so a listener that adds a listener during the call does not disturb the loop.
    std::vector<std::pair<Listener, void*>> listeners = hook->layer->m_listeners;
    for (const auto& l : listeners)
        l.first(l.second, hook->type);
}

void LayerActionButton::applyTheme()
{
    for (int t = 1; t <= 3; ++t)
        button(t).setTheme(themeMode);
}

bool LayerActionButton::show(int orientation)
{
    applyTheme();
    // The theme is applied even when the orientation (0 to 3) is rejected or loadData has not run.
    if (orientation < 0 || orientation > 3 || !m_layouts[0])
        return false;
    for (int t = 1; t <= 3; ++t) {
        RECT rc;
        layoutRect(*m_layouts[t - 1], orientation, rc);
        moveTo(button(t).hwnd(), rc);
    }
    return true;
}

void LayerActionButton::destory()
{
    for (int t = 1; t <= 3; ++t)
        button(t).destroy();
}
