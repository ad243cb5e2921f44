// 0x0B: brightness keys of the built-in display. "Up" and "Down" step and
// repeat while held, "Max" and "Min" set 100 or 0, "On/Off" switches the
// display through the display tool; every change starts the on-screen display.
#pragma once

#include "FuncBase.h"
#include "KeyRepeater.h"
#include "SightboxToolHelper.h"

#include <atomic>
#include <mutex>

class Func000bBrightness : public FuncBase {
public:
    Func000bBrightness();
    ~Func000bBrightness() override;

    bool init() override;
    void unInit() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;

    virtual bool brightnessUp(int* level);
    virtual bool brightnessDown(int* level);
    virtual bool brightnessMax();
    virtual bool brightnessMin();
    virtual bool showBrightnessOSD(int level);

    // Process-wide: 1 while the display is taken to be on; starts at 1.
    static BYTE displayPower();
    static void setDisplayPowerForTest(BYTE on);

    SightboxToolHelper m_sightbox;

protected:
    virtual int stepSize() const { return 10; }
    // One step under the mutex; the new level in LEVEL.
    bool step(int delta, int* level, const wchar_t* failLine);
    // Sets VALUE under the mutex and shows it; no display on failure.
    bool setAbsolute(DWORD value);
    bool startOSD(const wchar_t* form, int level);
    // A press begins; and whether something that followed its steps failed
    // without failing them, answered once per press (0x14's touch switch).
    virtual void beginPress() {}
    virtual bool takePressFailure() { return false; }

    KeyRepeater m_repeater;
    std::mutex m_mutex;
    std::atomic<int> m_level;
    int m_step;
};
