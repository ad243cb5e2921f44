// The process's one embedded-controller byte reader and writer. The device is
// opened on first use and every access is serialised, since several threads
// (start-up, button events, control handler) touch the EC.
#pragma once

#include <windows.h>

#include <mutex>

class NvisSwitchControl {
public:
    NvisSwitchControl();
    ~NvisSwitchControl();
    NvisSwitchControl(const NvisSwitchControl&) = delete;
    NvisSwitchControl& operator=(const NvisSwitchControl&) = delete;

    bool readByte(BYTE address, BYTE* value);
    bool writeByte(BYTE address, BYTE value);

    // EC byte 0x60 bit 0; false also when it cannot be read.
    static bool isSupport();
    // NVIS_MODE, DAY_MODE, or 0 when the byte cannot be read.
    static int getMode();
    // NVIS_MODE selects NVIS mode, any other value day mode; true when the
    // EC holds that mode.
    static bool setMode(int mode);

    enum : int { NVIS_MODE = 1, DAY_MODE = 2 };

    // Closes the EC device; run at exit, while the logs still exist.
    void close();

private:
    bool open();

    HANDLE m_ecDevice;
    std::mutex m_mutex;
};

extern NvisSwitchControl gHvnRwEc;
