// 0x15: tells the RFID reader program of every press and release through two
// named events, pulls the reader's EC trigger bit while the button is held
// in trigger mode, and holds the RFID and scanner control flags while the
// service runs.
#pragma once

#include "FuncBase.h"
#include "UHFRFIDReadCommunication.h"

class Func0015UHFRFIDRead : public FuncBase {
public:
    ~Func0015UHFRFIDRead() override;
    bool init() override;
    void unInit() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    virtual bool setUHFRFIDControlFlag(bool on);
    virtual bool setScannerControlFlag(bool on);

    bool kwIsTriggerMode();
    bool triggerUHFRFID(bool pressed);

    static const BYTE EC_UHFRFID = 0x35;
    static const BYTE TRIGGER_BIT = 0x01;
    static const BYTE RFID_CONTROL_BIT = 0x02;
    static const BYTE SCANNER_CONTROL_BIT = 0x20;
    static const wchar_t TRIGGER_KEY[];

private:
    // Read-modify-write of one bit of the UHF RFID byte; false names the step that failed.
    bool setFlag(BYTE mask, bool on, const wchar_t* readFail, const wchar_t* writeFail);

    UHFRFIDReadCommunication m_UHFRFIDReadCommunication;
};
