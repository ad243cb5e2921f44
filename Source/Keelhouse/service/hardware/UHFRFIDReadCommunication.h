// The two named events through which the RFID reader program learns of the
// reader button: one set on every press, one on every release.
#pragma once

#include "NamedEvent.h"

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

    // True when both events exist (created, or taken over when the system or
    // an administrator made them first), or when a name is someone else's:
    // that event is then missing, refused again at each send until its name is free.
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
    // Creates or takes over the event of entry INDEX; false when it has none.
    bool createOne(size_t index);

    std::vector<std::unique_ptr<EventInfo>> m_eventInfo;
    std::unique_ptr<HANDLE[]> m_hEvents;
    NamedEventResult m_lastResult = NamedEventResult::Failed;
};
