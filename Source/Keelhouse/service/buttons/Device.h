// The device's hardware buttons as the service sees them: identity, status
// bit, dedicated-button EC bit and the default and current function records
// per work environment.
#pragma once

#include "DeviceFileTrust.h"
#include "QMRecords.h"
#include "QMReg.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

struct Button {
    DWORD id = 0xFFFFFFFF;
    DWORD btnEventIndex = 0xFFFFFFFF;
    BYTE Dedicated = 0;
    BYTE EcAddress = 0;
    BYTE BitNumber = 0;
    // Indexed by WT_NORMAL, WT_WINLOGON, WT_FN.
    FuncData defaultFuncs[WT_COUNT];
    FuncData currentFuncs[WT_COUNT];
};

// What init stopped at, for the start's error line.
struct DeviceInitFailure {
    enum Kind {
        NONE,
        // No memory for a button.
        NO_MEMORY,
        // A default naming a function id that the device file does not list.
        UNLISTED_FUNCTION,
        // A default record that could not be written.
        UNWRITTEN_RECORD
    };
    Kind kind = NONE;
    DWORD buttonId = 0;
    DWORD wt = WT_NORMAL;
    DWORD functionId = 0;
    // The function id as the file writes it.
    std::wstring functionIdText;
    // The record's key under HKEY_LOCAL_MACHINE, as written, and the step of
    // its write that failed.
    std::wstring key;
    BtnFuncWriteFailure write;
};

class Device {
public:
    // DEVICE_FILE: whether the EC bits the file names may be written.
    Device(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual bool init();
    virtual void unInit();
    // The first button whose status bit is BTNEVENTINDEX, or null.
    virtual Button* onBtnEvent(DWORD btnEventIndex, DWORD btnEvent);
    virtual void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
    // Copies the console user's current assignments to the local-machine hive
    // and makes them current: those stored after the machine's record was
    // last written.
    virtual void onFreshBtnFunctionsEvent();
    // After the Security setting changed: every current assignment judged
    // again as at a start, from the hive of the running basis.
    virtual bool judgeCurrentAssignmentsAgain();
    virtual bool createBtns();
    virtual bool loadBtnsDefaultConfigurationFromXml();
    virtual bool writeBtnsDefaultConfigurationToHLMReg();
    virtual bool loadBtnsCurrentConfigurationFromReg();
    virtual bool reloadBtnsCurrentConfigurationFromReg();
    virtual bool loadFuncDataFromXml(DWORD functionId, FuncData& out);
    virtual bool initBtns();
    virtual void unInitBtns();

    // Hands a dedicated button to the service (true) or back to the EC
    // (false); false when it failed or the EC byte came from a file users
    // can change.
    bool judgeAndchangeDedicatedButtonToAppControl(Button* button, bool isAppControl);

    // Copy of BUTTON's current record of WT, taken under the device mutex
    // (the dispatch's view while a refresh may replace it).
    FuncData copyCurrentFuncData(const Button* button, DWORD wt);
    // The parameter of the first current assignment of CODE, buttons in
    // order and per button normal, Winlogon, Fn; empty when none carries it.
    std::wstring currentParameterOf(DWORD functionCode);

    size_t buttonCount();
    // The first default record with function CODE, buttons in order and per
    // button normal, Winlogon, Fn; false when none has it.
    bool findDefaultFuncData(DWORD code, FuncData* out);
    DeviceInfo* deviceInfo() const { return m_deviceInfo; }
    // NONE unless init failed.
    const DeviceInitFailure& initFailure() const { return m_initFailure; }
    // "Normal", "Winlogon" or "Fn", as the log names the layers.
    static const wchar_t* layerName(DWORD wt);

    // Called once by a pass after its first read, outside every lock, so
    // that a test can hold a refresh in the middle of its reads.
    static void setRefreshReadHookForTest(void (*hook)());

protected:
    void freeBtns();
    // Keeps which default record could not be written and why.
    void noteUnwrittenDefault(DWORD buttonId, DWORD wt, const BtnFuncWriteFailure& failure);
    // One button's records as a pass decided them; KEEP: what it runs stays.
    struct Decided {
        Button* button = nullptr;
        FuncData records[WT_COUNT];
        bool keep[WT_COUNT] = {};
    };
    // Every button's records judged from both hives (AssignmentRules::whatRuns),
    // with the copies to the machine's records made; no lock is taken.
    // CALLER starts the log lines; LOADING adds the load's own line per
    // record; AT_START: nothing runs yet, so an unsettled record is not kept.
    // Runs under m_refreshMutex (or in init).
    std::vector<Decided> judgeFromReg(const wchar_t* caller, bool loading, bool atStart);
    // The pass's records made current in one step under the device mutex.
    void putInForce(const std::vector<Decided>& decided);

    DeviceInfo* m_deviceInfo;
    const DeviceFileTrust m_deviceFile;
    std::vector<Button*> m_btns;
    // Taken by presses: held only for short steps, never across a registry read.
    std::mutex m_mutex;
    // Serialises the passes that read the registry (init, refresh, session
    // reload, re-judgement, unInit); presses never take it. Taken before
    // m_mutex, never after it.
    std::mutex m_refreshMutex;
    bool m_loadingAtStart = false;
    DeviceInitFailure m_initFailure;
    static void (*s_refreshReadHook)();
};

// Picks the device class by the model name of gDeviceInfo.
class DeviceFactory {
public:
    // Null only when memory runs out.
    Device* create(DeviceInfo* deviceInfo, const DeviceFileTrust& deviceFile) const;
};

extern Device* gDevice;
