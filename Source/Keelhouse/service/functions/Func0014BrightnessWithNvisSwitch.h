// 0x14: the brightness keys of a panel with NVIS mode: steps of 2, touch off
// at brightness 0 and on again above it while the panel is in NVIS mode, and
// the on-screen display hidden on a device that supports NVIS.
#pragma once

#include "Func000bBrightness.h"

class Func0012NvisSwitch;

class Func0014BrightnessWithNvisSwitch : public Func000bBrightness {
public:
    Func0014BrightnessWithNvisSwitch();
    ~Func0014BrightnessWithNvisSwitch() override;

    bool init() override;
    bool brightnessUp(int* level) override;
    bool brightnessDown(int* level) override;
    bool brightnessMax() override;
    bool brightnessMin() override;
    bool showBrightnessOSD(int level) override;

    bool enableTouch(bool on);

    // The manager's NVIS switch object, not owned; null when there is none.
    Func0012NvisSwitch* m_func0012NvisSwitch;

protected:
    int stepSize() const override { return 2; }
    void beginPress() override;
    bool takePressFailure() override;

private:
    // Switches touch after a step, until a switch of this press has failed.
    void switchTouch(bool on);

    std::atomic<bool> m_touchFailed;         // a touch switch of this press failed
    std::atomic<bool> m_touchFailureAnswered; // and an event has reported it
};
