/*
 * Runs the three work-environment buttons. loadData takes the layout and text height, create makes
 * the buttons and hooks each click to onClicked, and show stacks them in the layout rectangle for
 * the orientation. A click selects the clicked button and then calls every registered listener
 * with its index, 0 to 2.
 */
#include "LayerPanelWorkEnvironment.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIBase.h"
#include "LayerGeometry.h"

// m_buttons points at the three member buttons in index order. Each hook pairs this layer with one
// index, which gives the static click callback its context.
LayerPanelWorkEnvironment::LayerPanelWorkEnvironment(ConfigurationUIBase* owner, int type)
    : LayerBase(owner, type),
      m_buttons{&m_hvnWorkEnvironmentButtonNormal, &m_hvnWorkEnvironmentButtonWinlogon, &m_hvnWorkEnvironmentButtonFn},
      m_layout(nullptr), m_hooks{{this, 0}, {this, 1}, {this, 2}}
{
}

bool LayerPanelWorkEnvironment::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerPanelWorkEnvironment::loadData fail NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    m_layout = &style->WorkEnvironment;
    for (HvnWorkEnvironmentButton* b : m_buttons)
        b->m_fontHeight = static_cast<int>(m_layout->TextHeight);
    return true;
}

bool LayerPanelWorkEnvironment::create()
{
    const wchar_t* captions[] = {L"Desktop", L"WinLogon ", L"Fn"};
    const wchar_t* names[] = {L"m_hvnWorkEnvironmentButtonNormal", L"m_hvnWorkEnvironmentButtonWinlogon",
                              L"m_hvnWorkEnvironmentButtonFn"};
    RECT empty = {};
    int height = m_layout ? static_cast<int>(m_layout->TextHeight) : 0;
    for (int k = 0; k < 3; ++k) {
        // Button IDs are 4615 to 4617; the rectangle stays empty until show places the button.
        if (!m_buttons[k]->create(m_owner->getOwnerDlg(), 4615 + k, empty, captions[k], height)) {
            gLog.log(L"LayerPanelWorkEnvironment::create %s.create fail GetLastError=%d", names[k], GetLastError());
            return false;
        }
        m_buttons[k]->addClickListener(&LayerPanelWorkEnvironment::onClicked, &m_hooks[k]);
    }
    return true;
}

void LayerPanelWorkEnvironment::onClicked(void* context)
{
    const Hook* hook = static_cast<const Hook*>(context);
    hook->layer->selectWorkEnvironment(hook->index);
    // The listeners are called from a copy, so a listener that adds another listener does not
    // disturb the loop.
    std::vector<std::pair<Listener, void*>> listeners = hook->layer->m_listeners;
    for (const auto& l : listeners)
        l.first(l.second, hook->index);
}

int LayerPanelWorkEnvironment::place(const RECT& layout, RECT out[3])
{
    int e = (layout.bottom - layout.top) / 3;
    int f = static_cast<int>(e * 0.5);
    int g = f / 2;
    int x = layout.left;
    // Rows keep the full width only when it holds at least 9 half text heights plus margins.
    // Layout (0, 0, 300, 150) gives e 50, text height 25 and g 12; since 285 >= 108, x stays 0.
    // Layout (100, 0, 200, 150) gives 85 < 108, so x = 200 - 120 - 13 = 67, and the rows are 133
    // wide and reach left of the layout.
    if (!(layout.right - g - layout.left - 3 >= 9 * g)) {
        x = layout.right - 10 * g - 13;
        // x is held at 0 or more, so the rows never start left of the dialog's left edge.
        if (x < 0)
            x = 0;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = {x, layout.top + k * e, layout.right, layout.top + k * e + e};
    return f;
}

void LayerPanelWorkEnvironment::applyTheme()
{
    for (HvnWorkEnvironmentButton* b : m_buttons)
        b->setTheme(themeMode);
}

bool LayerPanelWorkEnvironment::show(int orientation)
{
    applyTheme();
    RECT rc;
    if (!m_layout || !layoutRect(*m_layout, orientation, rc))
        return false;
    RECT places[3];
    int textHeight = place(rc, places);
    for (int k = 0; k < 3; ++k) {
        m_buttons[k]->m_fontHeight = textHeight;
        moveTo(m_buttons[k]->hwnd(), places[k]);
    }
    return true;
}

void LayerPanelWorkEnvironment::destory()
{
    for (HvnWorkEnvironmentButton* b : m_buttons) {
        // Touch registration is removed while the window still exists.
        if (b->hwnd())
            wl::unregisterTouchWindow(b->hwnd());
        b->destroy();
    }
}

int LayerPanelWorkEnvironment::selectedWorkEnvironment() const
{
    for (int k = 0; k < 3; ++k)
        if (m_buttons[k]->m_selected)
            return k;
    // Returns -1 when no button is selected.
    return -1;
}

void LayerPanelWorkEnvironment::selectWorkEnvironment(int wt)
{
    for (int k = 0; k < 3; ++k) {
        // An index outside 0..2 deselects all three buttons.
        m_buttons[k]->setSelected(k == wt);
        wl::repaint(m_buttons[k]->hwnd());
    }
}

void LayerPanelWorkEnvironment::showFnButton(bool show)
{
    if (m_hvnWorkEnvironmentButtonFn.hwnd())
        ShowWindow(m_hvnWorkEnvironmentButtonFn.hwnd(), show ? SW_SHOWNA : SW_HIDE);
}
