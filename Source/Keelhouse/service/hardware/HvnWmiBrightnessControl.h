// Display brightness through the monitor brightness classes of WMI
// (ROOT\WMI), for machines whose power scheme may not be written.
#pragma once

#include <windows.h>

// The WMI work, one port: Wine connects but has no monitor brightness
// objects, so tests put their own monitor here.
class IMonitorBrightnessPort {
public:
    virtual ~IMonitorBrightnessPort() = default;
    // Connects and prepares the set method; false leaves WMI unusable.
    virtual bool initialize() = 0;
    // The current brightness of the last monitor that gave one.
    virtual bool read(DWORD* brightness) = 0;
    virtual bool write(DWORD percent) = 0;
};

class HvnWmiBrightnessControl {
public:
    // The process's one object, set up on first use; the service's entry
    // asks for it before anything else uses COM.
    static HvnWmiBrightnessControl& instance();

    bool getBrightness(DWORD* brightness);
    bool setBrightness(DWORD percent);
    bool ajustBrightness(int step, DWORD* result);

    // Puts PORT in place of WMI and sets it up again (null: back to WMI,
    // which is then not set up again).
    void setPortForTest(IMonitorBrightnessPort* port);

    int m_minBrightness;
    int m_maxBrightness;
    bool m_initResult;

private:
    HvnWmiBrightnessControl();
    ~HvnWmiBrightnessControl();
    HvnWmiBrightnessControl(const HvnWmiBrightnessControl&) = delete;
    HvnWmiBrightnessControl& operator=(const HvnWmiBrightnessControl&) = delete;

    IMonitorBrightnessPort* m_system;
    IMonitorBrightnessPort* m_port;
};
