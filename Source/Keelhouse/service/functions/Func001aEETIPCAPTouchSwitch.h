// 0x1A: each release flips touch (or touch and pen) of the PCAP touch
// controller, keeps the choice in the registry, applies it at start and when
// the display comes back on, and shows the new state with the touch-state box.
#pragma once

#include "FuncBase.h"

#include <string>

class Func001aEETIPCAPTouchSwitch : public FuncBase {
public:
    Func001aEETIPCAPTouchSwitch();
    ~Func001aEETIPCAPTouchSwitch() override;
    bool init() override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;

    // True when everything asked for was switched and stored.
    bool executeEETIPCAPTouchSwitchFunction();
    bool toggleEETIPCAP(const std::wstring& switchWhat);
    bool enableEETIPCAPTouch(bool on);
    bool enableEETIPCAPAPen(bool on);
    bool readEETIPCAPTouchEnabledStateFromReg(bool& enabled);
    bool readEETIPCAPPenEnabledStateFromReg(bool& enabled);
    void setEETIPCAPTouchAndPenEnabledStateBaseReg();
    bool tryReopenEETIPCAPTouchDevice();

    static const wchar_t SUB_KEY[];
    static const int REOPEN_ATTEMPTS = 200;
    static const DWORD REOPEN_PAUSE_MS = 50;

private:
    bool writeEETIPCAPTouchEnabledStateToReg(bool enabled);
    bool writeEETIPCAPPenEnabledStateToReg(bool enabled);
    void launchGlintpaneApp(const std::wstring& commandLine);

    // The pen as last switched here: 1 on, 0 off, -1 never (the controller
    // keeps its own default and cannot be asked).
    int m_penState;
};
