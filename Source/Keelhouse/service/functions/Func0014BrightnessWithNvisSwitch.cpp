#include "Func0014BrightnessWithNvisSwitch.h"

#include "CHVLog.h"
#include "Func0012NvisSwitch.h"
#include "NvisSwitchControl.h"

Func0014BrightnessWithNvisSwitch::Func0014BrightnessWithNvisSwitch()
    : m_func0012NvisSwitch(nullptr), m_touchFailed(false), m_touchFailureAnswered(false)
{
}

Func0014BrightnessWithNvisSwitch::~Func0014BrightnessWithNvisSwitch()
{
    // The repeat thread calls this class's steps: it ends before they go.
    m_repeater.stop();
}

bool Func0014BrightnessWithNvisSwitch::init()
{
    return Func000bBrightness::init();
}

// Touch switching runs after the step, outside this object's mutex. The
// step's result is the brightness's alone: a repeat that read a failed touch
// switch as a failed step would take real steps off the rhythm.
bool Func0014BrightnessWithNvisSwitch::brightnessUp(int* level)
{
    if (!Func000bBrightness::brightnessUp(level))
        return false;
    if (*level >= 1)
        switchTouch(true);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessDown(int* level)
{
    if (!Func000bBrightness::brightnessDown(level))
        return false;
    if (*level == 0)
        switchTouch(false);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessMax()
{
    if (!setAbsolute(100))
        return false;
    switchTouch(true);
    return true;
}

bool Func0014BrightnessWithNvisSwitch::brightnessMin()
{
    if (!setAbsolute(0))
        return false;
    switchTouch(false);
    return true;
}

// A controller that failed is left alone for the rest of the press, so a held
// key logs its failure once; the next press tries again.
void Func0014BrightnessWithNvisSwitch::switchTouch(bool on)
{
    if (m_touchFailed)
        return;
    if (!enableTouch(on))
        m_touchFailed = true;
}

void Func0014BrightnessWithNvisSwitch::beginPress()
{
    m_touchFailed = false;
    m_touchFailureAnswered = false;
}

bool Func0014BrightnessWithNvisSwitch::takePressFailure()
{
    return m_touchFailed && !m_touchFailureAnswered.exchange(true);
}

bool Func0014BrightnessWithNvisSwitch::showBrightnessOSD(int level)
{
    if (m_func0012NvisSwitch != nullptr && m_func0012NvisSwitch->m_deviceSupportNvis)
        return startOSD(L"/SelfControl disable /Brightness %d", level);
    return startOSD(L"/SelfControl enable /Brightness %d", level);
}

// False only when touch should have followed and did not: without an NVIS
// switch, an NVIS panel or NVIS mode touch is not this function's to switch.
bool Func0014BrightnessWithNvisSwitch::enableTouch(bool on)
{
    if (m_func0012NvisSwitch == nullptr) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch fail NULL == m_func0012NvisSwitch");
        return true;
    }
    if (!m_func0012NvisSwitch->m_deviceSupportNvis) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch m_func0012NvisSwitch->isDeviceSupportNvis fail");
        return true;
    }
    if (NvisSwitchControl::getMode() != NvisSwitchControl::NVIS_MODE) {
        gLog.log(L"Func0014BrightnessWithNvisSwitch::enableTouch not nvis mode, do not need to control touch");
        return true;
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
