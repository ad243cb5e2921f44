/*
 * Changes display brightness through HvnSmartBrightnessControl and shows each new level with the
 * display program. "Up" and "Down" step by the size fixed at init and repeat through KeyRepeater
 * while held; "Max" and "Min" set 100 and 0; "On/Off" switches display power through m_sightbox.
 * Steps and absolute sets hold m_mutex. Failures met during a press, including those from repeats,
 * are gathered through beginPress and takePressFailure and marked on m_eventFailed.
 */
#include "Func000bBrightness.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "HvnSmartBrightnessControl.h"
#include "ServiceStopping.h"

#include <cstdio>

namespace {

// One flag serves the whole file and is shared by every instance. It starts at 1, and 1 means the
// display was last switched on.
BYTE gDisplayPower = 1;

} // namespace

BYTE Func000bBrightness::displayPower()
{
    return gDisplayPower;
}

void Func000bBrightness::setDisplayPowerForTest(BYTE on)
{
    gDisplayPower = on;
}

Func000bBrightness::Func000bBrightness() : m_level(0), m_step(0) {}

Func000bBrightness::~Func000bBrightness()
{
    m_repeater.stop();
}

bool Func000bBrightness::init()
{
    KeyRepeater::Steps steps;
    // Through the table of operations: 0x14 adds its touch switching.
    steps.up = [this] {
        int level = 0;
        return brightnessUp(&level);
    };
    steps.down = [this] {
        int level = 0;
        return brightnessDown(&level);
    };
    // As for volume, the repeater stops using the last level a step stored.
    steps.canUp = [this] { return m_level < 100; };
    steps.canDown = [this] { return m_level >= 1; };
    if (!m_repeater.start(steps)) {
        gLog.log(L"Func000bBrightness::init new thread fail");
        return false;
    }
    // The step size is taken once here, and every later step uses it.
    m_step = stepSize();
    return true;
}

void Func000bBrightness::unInit()
{
    m_repeater.stop();
}

void Func000bBrightness::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    gLog.log(L"Func000bBrightness::onBtnEvent weType=%d btnEvent=%d m_appParameter=%s", eventWeType, btnEvent,
             m_appParameter.c_str());
    weType = eventWeType;
    if (btnEvent != 1) {
        m_repeater.release();
        // A failure met by the repeated steps is the press's, told at its end.
        if (takePressFailure())
            m_eventFailed = true;
        return;
    }
    beginPress();
    int level = 0;
    // This stays true for an unknown parameter, so such a press fails only if takePressFailure
    // reports a failure.
    bool done = true;
    if (m_appParameter == L"Up") {
        done = brightnessUp(&level);
        if (done)
            m_repeater.arm(true);
    } else if (m_appParameter == L"Down") {
        done = brightnessDown(&level);
        if (done)
            m_repeater.arm(false);
    } else if (m_appParameter == L"Max") {
        done = brightnessMax();
    } else if (m_appParameter == L"Min") {
        done = brightnessMin();
    } else if (m_appParameter == L"On/Off") {
        // The tool runs in the layer of this event.
        m_sightbox.m_weType = eventWeType;
        // The flag flips whatever the tool run gives.
        if (gDisplayPower == 0) {
            done = m_sightbox.power(true, serviceStoppingEvent());
            gDisplayPower = 1;
        } else {
            done = m_sightbox.power(false, serviceStoppingEvent());
            gDisplayPower = 0;
        }
    }
    if (!done || takePressFailure())
        m_eventFailed = true;
}

// DELTA is signed, and the control returns the resulting level, which is stored for the repeater's
// limits and then shown. On failure the stored level and the display stay as they were.
bool Func000bBrightness::step(int delta, int* level, const wchar_t* failLine)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD result = 0;
    if (!HvnSmartBrightnessControl::ajustBrightness(delta, &result)) {
        gLog.log(failLine);
        return false;
    }
    *level = static_cast<int>(result);
    m_level = static_cast<int>(result);
    showBrightnessOSD(static_cast<int>(result));
    return true;
}

bool Func000bBrightness::brightnessUp(int* level)
{
    return step(m_step, level, L"Func000bBrightness::brightnessUp HvnSmartBrightnessControl::ajustBrightness fail");
}

bool Func000bBrightness::brightnessDown(int* level)
{
    return step(-m_step, level, L"Func000bBrightness::brightnessDown HvnSmartBrightnessControl::ajustBrightness fail");
}

bool Func000bBrightness::setAbsolute(DWORD value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Max and Min both come through here with 100 or 0, and the value is shown only on success.
    if (!HvnSmartBrightnessControl::setBrightness(value)) {
        gLog.log(L"Func000bBrightness::setAbsolute HvnSmartBrightnessControl::setBrightness(%d) fail", value);
        return false;
    }
    showBrightnessOSD(static_cast<int>(value));
    return true;
}

bool Func000bBrightness::brightnessMax()
{
    return setAbsolute(100);
}

bool Func000bBrightness::brightnessMin()
{
    return setAbsolute(0);
}

// FORM takes one %d, and the line is cut at 255 characters. As for volume, weType 1 is composed
// through SystemStartPolicy and run as SYSTEM by the launcher; otherwise the console user runs it.
bool Func000bBrightness::startOSD(const wchar_t* form, int level)
{
    wchar_t commandLine[256] = {};
    _snwprintf(commandLine, 255, form, level);
    if (weType == 1) {
        // The display program is the administrator's; the words and numbers are composed here.
        SystemCommand command;
        return SystemStartPolicy::composed(FunctionCode, AppPath, commandLine, &command) &&
               runAsSystemOnWinlogonDesktopByLauncher(command, true, false);
    }
    return runAsCurrentUserOnDefaultDesktop(AppPath, commandLine, true, false);
}

bool Func000bBrightness::showBrightnessOSD(int level)
{
    return startOSD(L"/SelfControl enable /Brightness %d", level);
}
