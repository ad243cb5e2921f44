/*
 * Owns the layers of the configuration screen, one made by LayerFactory for each type from 0 to
 * CONFIGURATION_UI_LAYER_COUNT - 1, and forwards their user events to the controller. create comes
 * first: it makes each layer, loads data into it, creates it, and then binds the events. show,
 * applyTheme and onPaint first give every layer the theme mode from gQMSettings. loadData loads a
 * resolution's data only when the resolution changes, but passes the data to every layer on each
 * call. The public methods hold m_mutex; redrawAll and bindEvents run while it is held. The
 * forwarders drop an event while no controller is set.
 */
#include "ConfigurationUIBase.h"

#include "CHVLog.h"
#include "ControllerBase.h"
#include "LayerActionButton.h"
#include "LayerDeviceButton.h"
#include "LayerFactory.h"
#include "LayerPanelFunctionInfo.h"
#include "LayerPanelFunctionTile.h"
#include "LayerPanelWorkEnvironment.h"
#include "TunewellGlobals.h"

#include <new>

ConfigurationUIBase::ConfigurationUIBase(HWND ownerDlg) : m_ownerDlg(ownerDlg), m_controller(nullptr), m_orientation(0)
{
}

ConfigurationUIBase::~ConfigurationUIBase()
{
    for (LayerBase* layer : m_layers) {
        // The destructor takes no lock. After destroy the list is empty, so no layer is freed
        // twice.
        layer->destory();
        delete layer;
    }
}

LayerBase* ConfigurationUIBase::getLayer(int type) const
{
    // The first layer that reports the type is returned, and null when none does.
    for (LayerBase* layer : m_layers)
        if (layer->getLayerType() == type)
            return layer;
    return nullptr;
}

bool ConfigurationUIBase::loadData(const std::wstring& screenResolution)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty resolution is rejected before the cached data is touched.
    if (screenResolution.empty()) {
        gLog.log(L"ConfigurationUIBase::loadData fail, input screenResolution is empty");
        return false;
    }
    // The same resolution skips the reload, but the layers still receive the data below.
    if (screenResolution != m_screenResolution) {
        if (!m_ConfigurationUIData.load(screenResolution)) {
            gLog.log(L"ConfigurationUIBase::loadData m_ConfigurationUIData.load fail, screenResolution:%s",
                     screenResolution.c_str());
            // Clearing the cached resolution makes a retry with the same resolution load the data
            // again instead of skipping.
            m_screenResolution.clear();
            return false;
        }
        m_screenResolution = screenResolution;
    }
    for (LayerBase* layer : m_layers)
        layer->loadData(m_ConfigurationUIData);
    return true;
}

bool ConfigurationUIBase::create()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!newLayers()) {
        gLog.log(L"ConfigurationUIBase::create newLayers fail");
        return false;
    }
    if (!createLayers()) {
        gLog.log(L"ConfigurationUIBase::create createLayers fail");
        return false;
    }
    bindEvents();
    return true;
}

bool ConfigurationUIBase::newLayers()
{
    for (int type = 0; type < CONFIGURATION_UI_LAYER_COUNT; ++type) {
        LayerBase* layer = LayerFactory::create(this, type);
        // Layers made before a failure stay in m_layers, where destroy or the destructor frees
        // them.
        if (!layer) {
            gLog.log(L"ConfigurationUIBase::newLayers fail layerFactory.create=NULL, layer type=%d", type);
            return false;
        }
        m_layers.push_back(layer);
    }
    return true;
}

bool ConfigurationUIBase::createLayers()
{
    for (LayerBase* layer : m_layers) {
        // Each layer loads its data before it is created. The first failure stops the loop, and
        // later layers are left uncreated.
        if (!layer->loadData(m_ConfigurationUIData)) {
            gLog.log(L"ConfigurationUIBase::createLayers layer->loadData fail, LayerType=%d", layer->getLayerType());
            return false;
        }
        if (!layer->create()) {
            gLog.log(L"ConfigurationUIBase::createLayers layer->create fail, LayerType=%d", layer->getLayerType());
            return false;
        }
    }
    return true;
}

// Every layer that reports user actions gets the forwarder to the controller.
void ConfigurationUIBase::bindEvents()
{
    // dynamic_cast gives null when the layer of that type is not the expected class, and that
    // binding is then skipped.
    if (auto* actions = dynamic_cast<LayerActionButton*>(getLayer(1)))
        actions->addListener(&ConfigurationUIBase::onActionButtonClicked, this);
    if (auto* devices = dynamic_cast<LayerDeviceButton*>(getLayer(2)))
        for (HvnDeviceButtonIcon* button : devices->buttons())
            button->addClickListener(&ConfigurationUIBase::onDeviceButtonClicked, this);
    if (auto* environments = dynamic_cast<LayerPanelWorkEnvironment*>(getLayer(4)))
        environments->addListener(&ConfigurationUIBase::onWorkEnvironmentButtonClicked, this);
    if (auto* tiles = dynamic_cast<LayerPanelFunctionTile*>(getLayer(5)))
        tiles->getTileDlg().panel().addClickListener({&ConfigurationUIBase::onFunctionTileClicked, this});
    // Only the editors the info layer holds at this point get the forwarder; an editor made later
    // would not notify.
    if (auto* info = dynamic_cast<LayerPanelFunctionInfo*>(getLayer(6)))
        for (HvnFunctionInfoControlBase* editor : info->editors())
            editor->addChangeListener(&ConfigurationUIBase::onFunctionInfoChanged, this);
}

void ConfigurationUIBase::destroy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LayerBase* layer : m_layers) {
        layer->destory();
        delete layer;
    }
    // Emptying the list keeps the destructor from destroying these layers a second time.
    m_layers.clear();
}

bool ConfigurationUIBase::show(int orientation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_orientation = orientation;
    bool shown = true;
    for (LayerBase* layer : m_layers) {
        layer->setThemeMode(static_cast<int>(gQMSettings.themeMode));
        // The first layer that fails stops the loop, and later layers are not shown; the screen is
        // still redrawn.
        if (!layer->show(orientation)) {
            gLog.log(L"ConfigurationUIBase::show fail orientation=%d LayerType=%d", orientation, layer->getLayerType());
            shown = false;
            break;
        }
    }
    redrawAll();
    return shown;
}

void ConfigurationUIBase::applyTheme()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LayerBase* layer : m_layers) {
        layer->setThemeMode(static_cast<int>(gQMSettings.themeMode));
        layer->applyTheme();
    }
    redrawAll();
}

// A moved control keeps the pixels it was moved with, which may be another
// control's from its new place: every window of the screen paints anew.
void ConfigurationUIBase::redrawAll()
{
    if (m_ownerDlg)
        RedrawWindow(m_ownerDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void ConfigurationUIBase::onPaint(HDC dc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LayerBase* layer : m_layers) {
        layer->setThemeMode(static_cast<int>(gQMSettings.themeMode));
        layer->onPaint(dc);
    }
}

void ConfigurationUIBase::onActionButtonClicked(void* context, int actionButtonType)
{
    auto* self = static_cast<ConfigurationUIBase*>(context);
    // The context is the object bindEvents passed; with no controller set yet, the click is
    // dropped.
    if (self && self->m_controller)
        self->m_controller->handleActionButtonClickedEvent(actionButtonType);
}

void ConfigurationUIBase::onWorkEnvironmentButtonClicked(void* context, int workEnvironmentButtonType)
{
    auto* self = static_cast<ConfigurationUIBase*>(context);
    if (self && self->m_controller)
        self->m_controller->handleWorkEnvironmentButtonClickedEvent(workEnvironmentButtonType);
}

void ConfigurationUIBase::onDeviceButtonClicked(void* context, DWORD deviceButtonId, const FuncData* normal,
                                                const FuncData* winlogon, const FuncData* fn)
{
    auto* self = static_cast<ConfigurationUIBase*>(context);
    // The three FuncData pointers are passed to the controller as received, without copying.
    if (self && self->m_controller)
        self->m_controller->handleHvnDeviceButtonClickedEvent(deviceButtonId, normal, winlogon, fn);
}

void ConfigurationUIBase::onFunctionTileClicked(void* context, const FuncData* function)
{
    auto* self = static_cast<ConfigurationUIBase*>(context);
    if (self && self->m_controller)
        self->m_controller->handleHvnFunctionTileClickedEvent(function);
}

void ConfigurationUIBase::onFunctionInfoChanged(void* context, const std::wstring& function,
                                                const std::wstring& appPath, const std::wstring& parameter)
{
    auto* self = static_cast<ConfigurationUIBase*>(context);
    if (self && self->m_controller)
        self->m_controller->handleHvnFunctionInfoChangedEvent(function, appPath, parameter);
}
