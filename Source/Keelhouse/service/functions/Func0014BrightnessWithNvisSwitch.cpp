#include "Func0014BrightnessWithNvisSwitch.h"

#include "CHVLog.h"
#include "Func0012NvisSwitch.h"
#include "NvisSwitchControl.h"

Func0014BrightnessWithNvisSwitch::Func0014BrightnessWithNvisSwitch() : m_func0012NvisSwitch(nullptr) {}

Func0014BrightnessWithNvisSwitch::~Func0014BrightnessWithNvisSwitch()
{
    // The repeat thread calls this class's steps: it ends before they go.
    m_repeater.stop();
}

bool Func0014BrightnessWithNvisSwitch::init()
{
    return Func000bBrightness::init();
}

// Touch switching runs after the step, outside this object's mutex.
bool Func0014BrightnessWithNvisSwitch::brightnessUp(int* level)
{
    if (!Func000bBrightness::brightnessUp(level))
        return false;
    if (*level >= 1)
        enableTouch(true);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessDown(int* level)
{
    if (!Func000bBrightness::brightnessDown(level))
        return false;
    if (*level == 0)
        enableTouch(false);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessMax()
{
    if (!setAbsolute(100))
        return false;
    enableTouch(true);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessMin()
{
    if (!setAbsolute(0))
        return false;
    enableTouch(false);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::showBrightnessOSD(int level)
{
    if (m_func0012NvisSwitch != nullptr && m_func0012NvisSwitch->m_deviceSupportNvis)
        return startOSD(L"/SelfControl disable /Brightness %d", level);
    return startOSD(L"/SelfControl enable /Brightness %d", level);
}

bool Func0014BrightnessWithNvisSwitch::enableTouch(bool on)
{
    if (m_func0012NvisSwitch == nullptr) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch fail NULL == m_func0012NvisSwitch");
        return false;
    }
    if (!m_func0012NvisSwitch->m_deviceSupportNvis) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch m_func0012NvisSwitch->isDeviceSupportNvis fail");
        return false;
    }
    if (NvisSwitchControl::getMode() != NvisSwitchControl::NVIS_MODE) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch not nvis mode, do not need to control touch");
        return false;
    }
    if (!m_func0012NvisSwitch->m_touchControl.m_initSuccess) {
        gLog.log(L"Func0012NvisSwitch::enableTouch(%d) fail init touch fail", on ? 1 : 0);
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch m_func0012NvisSwitch->enableTouch fail");
        return false;
    }
    if (!m_func0012NvisSwitch->m_touchControl.enable(on)) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch m_func0012NvisSwitch->enableTouch fail");
        return false;
    }
    return true;
}
