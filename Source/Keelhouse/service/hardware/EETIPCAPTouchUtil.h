// Process-wide access to the PCAP touch controller: one mutex around every
// use, and the initialisation state that makes the enumeration happen once
// and lets a closed device be opened again.
#pragma once

#include <windows.h>

#include <mutex>

#include "EETIPCAPTouchController.h"

enum : int {
    EETI_PCAP_TOUCH_INIT_STATE_CLOSED = -2,
    EETI_PCAP_TOUCH_INIT_STATE_NO_ENUM = -1,
    EETI_PCAP_TOUCH_INIT_STATE_FAIL = 0,
    EETI_PCAP_TOUCH_INIT_STATE_SUCCESS = 1
};

class EETIPCAPTouchUtil {
public:
    // The caller holds the mutex.
    static int init();

    static bool isReady();
    static bool setTouchState(BYTE mode);
    static bool getTouchState(BYTE* mode);
    static bool setAPenScan(BYTE state);
    static bool ex5960SetWorkingMode(WORD mode);
    static void closeDevice();
    static bool reopenDevice();

    static int initState();
    // Back to "not enumerated", closing the device: tests start each case afresh.
    static void resetForTest();

    static std::mutex m_mutex;
    static EETIPCAPTouchController m_eetiPCAPTouchController;
    static int m_initState;
};
