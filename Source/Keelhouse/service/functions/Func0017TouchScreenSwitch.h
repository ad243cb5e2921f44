// 0x17: each release flips the touch screen devices named by hardware id
// between disabled and running with the device console; at start and after
// a resume a disabled one is enabled and disabled again. The ids come from
// the device configuration file, and devcon runs with the service's rights:
// from a file users may change none is taken, and every use fails with one line.
#pragma once

#include "FuncBase.h"

#include <string>
#include <vector>

class Func0017TouchScreenSwitch : public FuncBase {
public:
    ~Func0017TouchScreenSwitch() override;
    bool init() override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;

    bool toggleTouch(const std::wstring& hardwareId);
    void resetDisableStatus();

    const std::vector<std::wstring>& hardwareIds() const { return m_hardwareIds; }

protected:
    static bool isResume(DWORD dwControl, DWORD dwEventType);
    // The ids reach devcon only from a trusted device configuration file;
    // otherwise one line naming USE, and false.
    bool devconAllowed(const wchar_t* use) const;
    // Flips every listed device; true when each one was flipped.
    bool toggleAll();
    void setDevconPath();

    std::wstring m_devconPath;
    std::vector<std::wstring> m_hardwareIds;
};
