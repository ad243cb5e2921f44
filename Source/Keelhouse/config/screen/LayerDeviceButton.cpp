/*
 * Makes one icon button per button layout of the style and keeps each button's default and current
 * assignments for the controller. loadData must run before create: on the first load it only
 * collects the layouts, which create turns into buttons seeded with the model's defaults; later
 * loads match layouts to existing buttons by Id and refresh their text height, rectangle and
 * excluded functions. The port methods index buttons by their place in layout order.
 */
#include "LayerDeviceButton.h"

#include "AssignmentRules.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "ConfigurationUIBase.h"

#include <new>

namespace {

// WT_NORMAL and WT_WINLOGON pick their own record; any other value picks the Fn one, so callers
// check wt against WT_COUNT first.
FuncData* defaultRecord(HvnDeviceButtonBase* b, DWORD wt)
{
    return wt == WT_NORMAL ? &b->m_defaultNormal : wt == WT_WINLOGON ? &b->m_defaultWinlogon : &b->m_defaultFn;
}

// The device's own defaults from the configuration file, so that a button
// whose stored defaults cannot be read still has a real assignment.
void seedFromModel(HvnDeviceButtonIcon* button)
{
    CQMXml& model = CQMXml::getInstance();
    DeviceButton* device = model.findDeviceButton(static_cast<DWORD>(button->m_buttonId));
    if (!device)
        return;
    // An environment whose configured function Id names no function keeps the record it had.
    for (DWORD wt = WT_NORMAL; wt < WT_COUNT; ++wt) {
        const DefaultConfiguration& config = device->DefaultConfigurations[wt];
        FuncData* f = model.findFunction(config.FunctionId);
        if (!f)
            continue;
        // The function's own record, with the program path and parameter of this configuration.
        FuncData record = *f;
        record.AppPath = config.AppPath;
        record.AppParameter = config.AppParameter;
        *defaultRecord(button, wt) = record;
        button->setCurrentFunction(static_cast<int>(wt), record);
    }
}

} // namespace

LayerDeviceButton::LayerDeviceButton(ConfigurationUIBase* owner, int type) : LayerBase(owner, type) {}

bool LayerDeviceButton::loadData(ConfigurationUIData& data)
{
    Style* style = chosenStyle(
        data, L"LayerDeviceButton::loadData fail NULL == configurationUIData->DATA.configurationUI");
    if (!style)
        return false;
    // The layouts are pointers into the style's ButtonStyles, valid while that style lives.
    m_layouts.clear();
    for (const auto& layout : style->ButtonStyles)
        m_layouts.push_back(layout.get());
    for (HvnDeviceButtonIcon* button : m_buttons) {
        // The first layout with the button's Id applies; a button with none keeps its values.
        for (ButtonStyle* layout : m_layouts) {
            if (static_cast<int>(layout->Id) != button->m_buttonId)
                continue;
            button->setTextHeight(static_cast<int>(layout->TextHeight));
            button->m_rects[0] = layout->Rect0;
            button->setExcludeFunctionIds(layout->ExcludeFunctionIds);
            break;
        }
    }
    return true;
}

bool LayerDeviceButton::create()
{
    // Empty when loadData has not run or the style has no button layouts.
    if (m_layouts.empty()) {
        gLog.log(L"LayerDeviceButton::create fail deviceButtonCount=0");
        return false;
    }
    for (ButtonStyle* layout : m_layouts) {
        // Every shape is drawn as the picture of its function.
        auto* button = new (std::nothrow) HvnDeviceButtonIcon();
        if (!button) {
            gLog.log(L"LayerDeviceButton::create m_hvnDeviceButtonFactory.create fail buttonShapeType=%d",
                     layout->Shape);
            return false;
        }
        button->m_buttonId = static_cast<int>(layout->Id);
        button->setTextHeight(static_cast<int>(layout->TextHeight));
        button->m_rects[0] = layout->Rect0;
        // Seeded before the window is created; a button whose Id the model does not list keeps
        // empty records.
        seedFromModel(button);
        if (!button->create(layout->Rect0, m_owner->getOwnerDlg(), 0)) {
            gLog.log(L"LayerDeviceButton::create hvnDeviceButton->create fail GetLastError=%d", GetLastError());
            // Buttons made before this one stay in m_buttons; destory frees them.
            delete button;
            return false;
        }
        // As the service judges what a user stores: by every layout of the file.
        const CQMXml& model = CQMXml::getInstance();
        // Programmable only when this layout and every layout of the file allow it: a button
        // marked programmable here but not in another layout is not.
        button->setProgramable(layout->Programable != 0 && AssignmentRules::programmableInEveryLayout(model, layout->Id));
        button->setExcludeFunctionIds(AssignmentRules::excludedInAnyLayout(model, layout->Id, layout->ExcludeFunctionIds));
        m_buttons.push_back(button);
    }
    return true;
}

void LayerDeviceButton::applyTheme()
{
    for (HvnDeviceButtonIcon* button : m_buttons)
        button->setTheme(themeMode);
}

bool LayerDeviceButton::show(int orientation)
{
    applyTheme();
    for (HvnDeviceButtonIcon* button : m_buttons) {
        button->m_orientation = orientation;
        button->moveToOrientationRect(orientation);
    }
    return true;
}

void LayerDeviceButton::destory()
{
    for (HvnDeviceButtonIcon* button : m_buttons) {
        button->destory();
        delete button;
    }
    // Cleared so a later call, such as the destructor's, finds nothing to free.
    m_buttons.clear();
    m_layouts.clear();
}

void LayerDeviceButton::selectButton(DWORD id)
{
    // Every button with that Id is selected; selectedButton reports only the first.
    for (HvnDeviceButtonIcon* button : m_buttons)
        button->select(button->m_buttonId == static_cast<int>(id));
}

HvnDeviceButtonIcon* LayerDeviceButton::getSelectedButton() const
{
    int i = selectedButton();
    if (i < 0) {
        gLog.log(L"LayerDeviceButton::getSelectedButton fail, do not found");
        return nullptr;
    }
    return m_buttons[static_cast<size_t>(i)];
}

int LayerDeviceButton::selectedButton() const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isSelected())
            return static_cast<int>(i);
    return -1;
}

void LayerDeviceButton::showWorkEnvironmentFunctions(int workEnvironmentType)
{
    for (HvnDeviceButtonIcon* button : m_buttons) {
        // A button with no current function for the environment keeps showing what it showed.
        FuncData* f = button->getCurrentFunction(workEnvironmentType);
        if (f)
            button->setShowFunction(*f);
    }
}

FuncData LayerDeviceButton::defaultFunction(size_t i, DWORD wt) const
{
    // An out-of-range wt gives an empty record; setDefaultFunction ignores it.
    return wt < WT_COUNT ? *defaultRecord(m_buttons[i], wt) : FuncData();
}

void LayerDeviceButton::setDefaultFunction(size_t i, DWORD wt, const FuncData& function)
{
    if (wt < WT_COUNT)
        *defaultRecord(m_buttons[i], wt) = function;
}

FuncData LayerDeviceButton::currentFunction(size_t i, DWORD wt) const
{
    FuncData* f = m_buttons[i]->getCurrentFunction(static_cast<int>(wt));
    // No current record gives an empty one.
    return f ? *f : FuncData();
}

void LayerDeviceButton::setCurrentFunction(size_t i, DWORD wt, const FuncData& function)
{
    m_buttons[i]->setCurrentFunction(static_cast<int>(wt), function);
}
