// 0x05: volume keys of the default playback device. "Up" and "Down" step by
// 5 and repeat while held, "Mute" toggles on release; every change starts
// the on-screen display with the new level and mute state.
#pragma once

#include "FuncBase.h"
#include "KeyRepeater.h"

#include <atomic>
#include <mutex>

class HVVolumeControl;

class Func0005Volume : public FuncBase {
public:
    Func0005Volume();
    ~Func0005Volume() override;

    bool init() override;
    void unInit() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;

    bool volumeUp(int* level);
    bool volumeDown(int* level);
    bool volumeMute();
    bool setMute(bool mute);
    bool showVolumeOSD(int level, bool mute);

    static const int STEP = 5;

private:
    // Under m_mutex.
    bool setMuteLocked(bool mute, const wchar_t* failLine);

    HVVolumeControl* m_hvVolumeControl;
    KeyRepeater m_repeater;
    std::mutex m_mutex;
    std::atomic<int> m_level;
};
