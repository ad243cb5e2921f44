// 0x12: switches the panel between day mode and NVIS mode on each release.
// NVIS mode sets the brightness to 0 and switches touch off; day mode
// re-applies the brightness and switches touch on. While the service runs
// the EC knows that an application controls the mode.
#pragma once

#include "FuncBase.h"
#include "HvnTouchControl.h"

class Func0012NvisSwitch : public FuncBase {
public:
    Func0012NvisSwitch();
    ~Func0012NvisSwitch() override;

    bool init() override;
    void unInit() override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;

    bool parseParameter();
    void refreshBrightness();

    HvnTouchControl m_touchControl;
    bool m_deviceSupportNvis;
    int m_touchControlType;

private:
    bool enableTouch(bool on);
};
