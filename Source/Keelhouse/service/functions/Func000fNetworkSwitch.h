// 0x0F: which radios the hardware radio switch leaves on in each position,
// written to the EC and the registry at start, on resume and on refresh; the
// button itself does nothing.
#pragma once

#include "FuncBase.h"

#include <string>

class Func000fNetworkSwitch : public FuncBase {
public:
    ~Func000fNetworkSwitch() override;
    bool init() override;
    void unInit() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    void onFreshBtnFunctionsEvent() override;
    // The parameter of the first button that carries this function.
    virtual std::wstring getParameter();

    void execute();
    bool setSwitchButtonOffStatus(const std::wstring& parameter);
    bool setSwitchButtonOnStatus(const std::wstring& parameter);

    // Bits 0..2 (WiFi, 3G/4G, third radio) kept on in the off position.
    static void offBits(const std::wstring& parameter, DWORD (&bits)[3]);

protected:
    std::wstring parameterOf(DWORD functionCode);
};
