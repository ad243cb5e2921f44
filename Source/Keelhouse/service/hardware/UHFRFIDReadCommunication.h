// The two named events through which the RFID reader program learns of the
// reader button: one set on every press, one on every release.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

enum : DWORD {
    UHFRFID_EVENT_PRESS = 1,
    UHFRFID_EVENT_RELEASE = 2
};

class UHFRFIDReadCommunication {
public:
    UHFRFIDReadCommunication();
    ~UHFRFIDReadCommunication();
    UHFRFIDReadCommunication(const UHFRFIDReadCommunication&) = delete;
    UHFRFIDReadCommunication& operator=(const UHFRFIDReadCommunication&) = delete;

    // True when both events exist (created, or opened when a reader made them first).
    bool init();
    void unInit();
    void unInitEvent();
    bool sendEvent(DWORD id);

    static const wchar_t PRESS_EVENT_NAME[];
    static const wchar_t RELEASE_EVENT_NAME[];

private:
    struct EventInfo {
        HANDLE handle = nullptr;
        DWORD id = 0;
        std::wstring name;
    };
    std::vector<std::unique_ptr<EventInfo>> m_eventInfo;
    std::unique_ptr<HANDLE[]> m_hEvents;
};
