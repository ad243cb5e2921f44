// Common base of every button function. One object serves every button that
// carries its function code, so the manager hands it the pressed button's
// program path and parameter before each event.
#pragma once

#include "DeviceFileTrust.h"

#include <windows.h>

#include <string>

class FuncBase {
public:
    FuncBase();
    virtual ~FuncBase();
    FuncBase(const FuncBase&) = delete;
    FuncBase& operator=(const FuncBase&) = delete;

    virtual bool init();
    virtual void unInit();
    // btnEvent 1 press, 0 release; weType 1 logon screen, 0 normal desktop.
    virtual void onBtnEvent(DWORD weType, DWORD btnEvent);
    virtual void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
    virtual void onFreshBtnFunctionsEvent();
    // Start AppPath with m_appParameter as the console user / through the launcher.
    virtual bool executeOnNormal();
    virtual bool executeOnWinlogon();

    void setAppPath(std::wstring appPath);
    void setAppParameter(std::wstring appParameter);
    // Whether the device configuration file, whose function record init()
    // reads, may drive privileged calls; set before init().
    void setDeviceFile(DeviceFileTrust deviceFile);
    // True when the last event's action failed (then cleared), so that the
    // manager never logs a failed action as a success.
    bool takeEventFailed();

    DWORD FunctionCode;
    std::wstring AppPath;
    std::wstring m_appParameter;
    DWORD weType;

protected:
    bool m_eventFailed;
    DeviceFileTrust m_deviceFile;
};
