/*
 * Steps, mutes and displays the playback volume through one HVVolumeControl, created in init and
 * freed in unInit or the destructor. A press of "Up" or "Down" takes one step and arms the
 * KeyRepeater, whose thread calls the same methods until release; "Mute" toggles on release. Every
 * volume call holds m_mutex, so press steps and repeater steps never overlap, and each change
 * starts the display program with the new level.
 */
#include "Func0005Volume.h"

#include "CHVLog.h"
#include "HVVolumeControl.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

#include <cstdio>
#include <new>

Func0005Volume::Func0005Volume() : m_hvVolumeControl(nullptr), m_level(0) {}

Func0005Volume::~Func0005Volume()
{
    m_repeater.stop();
    delete m_hvVolumeControl;
}

bool Func0005Volume::init()
{
    // A second init frees the earlier control first. If the repeater cannot start, the control is
    // freed again, so every later call fails on the null check.
    delete m_hvVolumeControl;
    m_hvVolumeControl = new (std::nothrow) HVVolumeControl();
    if (m_hvVolumeControl == nullptr) {
        gLog.log(L"Func0005Volume::init fail new HVVolumeControl=NULL");
        return false;
    }
    KeyRepeater::Steps steps;
    steps.up = [this] {
        int level = 0;
        return volumeUp(&level);
    };
    steps.down = [this] {
        int level = 0;
        return volumeDown(&level);
    };
    // The repeater stops at either end using the last level a step stored. m_level is atomic
    // because the repeater's thread reads it without the mutex.
    steps.canUp = [this] { return m_level < 100; };
    steps.canDown = [this] { return m_level >= 1; };
    if (!m_repeater.start(steps)) {
        delete m_hvVolumeControl;
        m_hvVolumeControl = nullptr;
        gLog.log(L"Func0005Volume::init new thread fail");
        return false;
    }
    return true;
}

void Func0005Volume::unInit()
{
    m_repeater.stop();
    delete m_hvVolumeControl;
    m_hvVolumeControl = nullptr;
}

void Func0005Volume::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    gLog.log(L"Func0005Volume::onBtnEvent weType=%d btnEvent=%d m_appParameter=%s", eventWeType, btnEvent,
             m_appParameter.c_str());
    weType = eventWeType;
    // Any value other than 1 is a release: repeating stops, and only then does "Mute" toggle.
    if (btnEvent != 1) {
        m_repeater.release();
        if (m_appParameter == L"Mute" && !volumeMute())
            m_eventFailed = true;
        return;
    }
    int level = 0;
    // Repeats are armed only after the first step succeeded; any other parameter does nothing on
    // press.
    if (m_appParameter == L"Up") {
        if (volumeUp(&level))
            m_repeater.arm(true);
        else
            m_eventFailed = true;
    } else if (m_appParameter == L"Down") {
        if (volumeDown(&level))
            m_repeater.arm(false);
        else
            m_eventFailed = true;
    }
}

bool Func0005Volume::setMuteLocked(bool mute, const wchar_t* failLine)
{
    BOOL current = FALSE;
    if (m_hvVolumeControl == nullptr || !m_hvVolumeControl->getMute(&current)) {
        gLog.log(failLine);
        return false;
    }
    // If the device is already in the wanted state, this returns true without a set call.
    if ((current != FALSE) == mute)
        return true;
    return m_hvVolumeControl->setMute(mute ? TRUE : FALSE);
}

bool Func0005Volume::setMute(bool mute)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return setMuteLocked(mute, L"Func0005Volume::setMute m_hvVolumeControl->getMute fail");
}

bool Func0005Volume::volumeMute()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    BOOL current = FALSE;
    if (m_hvVolumeControl == nullptr || !m_hvVolumeControl->getMute(&current)) {
        gLog.log(L"Func0005Volume::volumeMute m_hvVolumeControl->getMute fail");
        return false;
    }
    bool mute = current == FALSE;
    if (!m_hvVolumeControl->setMute(mute ? TRUE : FALSE)) {
        gLog.log(L"Func0005Volume::volumeMute m_hvVolumeControl->setMute fail");
        return false;
    }
    showVolumeOSD(m_hvVolumeControl->getVolume(), mute);
    return true;
}

bool Func0005Volume::volumeUp(int* level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int current = m_hvVolumeControl ? m_hvVolumeControl->getVolume() : -1;
    if (current < 0) {
        gLog.log(L"Func0005Volume::volumeUp m_hvVolumeControl->ajustVolume fail");
        return false;
    }
    // From 97 the step gives 102, which is held to 100. At 100 no set call is made, yet the step
    // still unmutes and shows 100.
    int next = current >= 100 ? 100 : current + STEP;
    if (next > 100)
        next = 100;
    if (current < 100 && !m_hvVolumeControl->setVolume(static_cast<UINT>(next))) {
        gLog.log(L"Func0005Volume::volumeUp m_hvVolumeControl->ajustVolume fail");
        return false;
    }
    // The unmute result is ignored, so a step up succeeds even when unmuting fails.
    setMuteLocked(false, L"Func0005Volume::setMute m_hvVolumeControl->getMute fail");
    *level = next;
    m_level = next;
    showVolumeOSD(next, false);
    return true;
}

bool Func0005Volume::volumeDown(int* level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int current = m_hvVolumeControl ? m_hvVolumeControl->getVolume() : -1;
    if (current < 0) {
        gLog.log(L"Func0005Volume::volumeDown m_hvVolumeControl->ajustVolume fail");
        return false;
    }
    // From 3 the step gives -2, which is held to 0. At 0 no set call is made, and reaching 0 also
    // mutes and shows the muted display.
    int next = current - STEP;
    if (next < 0)
        next = 0;
    if (current > 0 && !m_hvVolumeControl->setVolume(static_cast<UINT>(next))) {
        gLog.log(L"Func0005Volume::volumeDown m_hvVolumeControl->ajustVolume fail");
        return false;
    }
    *level = next;
    m_level = next;
    if (next == 0) {
        setMuteLocked(true, L"Func0005Volume::setMute m_hvVolumeControl->getMute fail");
        showVolumeOSD(0, true);
    } else {
        // The mute state stays as it is, yet the display shows the level as audible.
        showVolumeOSD(next, false);
    }
    return true;
}

bool Func0005Volume::showVolumeOSD(int level, bool mute)
{
    wchar_t commandLine[256] = {};
    // At most 255 characters are written, so the zeroed last one ends the line, e.g. "/SelfControl
    // enable /Mute false /Volume 45".
    _snwprintf(commandLine, 255, L"/SelfControl enable /Mute %s /Volume %d", mute ? L"true" : L"false", level);
    // weType comes from the latest event, so the display follows that event's layer. For 1 the
    // command is composed through SystemStartPolicy and run as SYSTEM by the launcher; other
    // values run as the console user.
    if (weType == 1) {
        // The display program is the administrator's; the words and numbers are composed here.
        SystemCommand command;
        return SystemStartPolicy::composed(FunctionCode, AppPath, commandLine, &command) &&
               runAsSystemOnWinlogonDesktopByLauncher(command, true, false);
    }
    return runAsCurrentUserOnDefaultDesktop(AppPath, commandLine, true, false);
}
