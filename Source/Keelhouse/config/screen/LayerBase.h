// One layer of the configuration screen: the UI object makes eight, gives
// each the layout of the current resolution, creates, shows, paints and
// destroys them in type order.
#pragma once

#include <windows.h>

class ConfigurationUIBase;
struct ConfigurationUIData;
struct Style;

class LayerBase {
public:
    LayerBase(ConfigurationUIBase* owner, int type) : m_owner(owner), layerType(type), themeMode(0) {}
    virtual ~LayerBase() = default;
    LayerBase(const LayerBase&) = delete;
    LayerBase& operator=(const LayerBase&) = delete;

    virtual bool loadData(ConfigurationUIData& data) = 0;
    virtual bool create() = 0;
    virtual bool show(int orientation) = 0;
    virtual void destory() = 0;
    // Gives the layer's theme mode to its controls, where they are; they
    // take it at their next paint.
    virtual void applyTheme() {}
    // Draws what the layer puts on the main dialog itself, into the paint's
    // DC (the children are clipped out).
    virtual void onPaint(HDC) {}

    int getLayerType() const { return layerType; }
    void setThemeMode(int mode) { themeMode = mode; }
    int getThemeMode() const { return themeMode; }

protected:
    // The style the data chose for the resolution, or null after FAIL_LINE.
    static Style* chosenStyle(ConfigurationUIData& data, const wchar_t* failLine);

    ConfigurationUIBase* m_owner;
    int layerType;
    int themeMode;
};
