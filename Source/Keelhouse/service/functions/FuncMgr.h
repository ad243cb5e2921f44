// Owns one function object per function code of the device and is the single
// entry through which button events, service control codes and refreshes
// reach them, always under one mutex.
#pragma once

#include "FuncBase.h"
#include "FuncFactory.h"
#include "QMRecords.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What init stopped at, for the start's error line.
struct FuncMgrInitFailure {
    enum Kind {
        NONE,
        // An id that no function record has.
        UNLISTED_FUNCTION,
        // A function code the service has no function for.
        NO_CLASS,
        NO_MEMORY,
        // A function's own init; it wrote its own line.
        INIT_FAILED
    };
    Kind kind = NONE;
    // The list: WT_NORMAL, WT_WINLOGON or WT_FN.
    DWORD list = WT_NORMAL;
    DWORD functionId = 0;
    // The id as the list writes it.
    std::wstring functionIdText;
    DWORD functionCode = 0;
};

class FuncMgr {
public:
    FuncMgr();
    virtual ~FuncMgr();
    FuncMgr(const FuncMgr&) = delete;
    FuncMgr& operator=(const FuncMgr&) = delete;

    // Adds the functions of the three id lists (normal, Winlogon, Fn) of the
    // loaded device configuration, whose function records are FUNCTIONS;
    // DEVICE_FILE is handed to every function before its init().
    bool init(const std::wstring& normalIds, const std::wstring& winLogonIds, const std::wstring& fnIds,
              const std::vector<std::unique_ptr<FuncData>>& functions, const DeviceFileTrust& deviceFile);
    // IDS: one comma-separated function id list; the first id of a code wins.
    bool addFuncs(const std::wstring& ids);
    // Ends and deletes every function object.
    void unInit();
    // NONE unless init failed.
    const FuncMgrInitFailure& initFailure() const { return m_initFailure; }
    // "NormalFunctionIds", "WinLogonFunctionIds" or "FnFunctionIds", as the
    // device file names the lists.
    static const wchar_t* listName(DWORD list);

    // True when a function object took the event.
    bool onBtnEvent(const FuncData& record, DWORD weType, DWORD btnEvent);
    // A stop or shutdown waits for the mutex (the stopping signal ends any
    // wait a function holds it for); every other control waits at most the
    // control wait, so that a function waiting for its program never blocks
    // the control handler and with it a later stop. Such a control is kept
    // (with a copy of its data) and delivered when the running function
    // ends; a repeat of a kept control replaces it and goes last.
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
    void onFreshBtnFunctionsEvent();

    static const DWORD DEFAULT_CONTROL_WAIT_MS = 10000;
    void setControlWaitForTest(DWORD ms) { m_controlWaitMs = ms; }

    // Null when no object serves CODE (callers hold the mutex or run before
    // the event source exists).
    FuncBase* findFunc(DWORD code) const;
    size_t funcCount() const { return m_funcs.size(); }

protected:
    virtual FuncBase* createFunc(DWORD code);

private:
    struct HeldControl {
        DWORD control;
        DWORD eventType;
        std::vector<BYTE> data; // empty: no data
        LPVOID context;
    };

    const FuncData* getFunctionById(DWORD id) const;
    void forwardControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
    void holdControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);
    // Delivers the held controls and unlocks LOCK; takes the mutex again
    // while controls came in meanwhile and nobody else holds it.
    void deliverHeldAndUnlock(std::unique_lock<std::timed_mutex>& lock);

    std::vector<FuncBase*> m_funcs;
    FuncFactory m_funcFactory;
    std::timed_mutex m_mutex;
    std::mutex m_heldMutex; // guards m_held; taken alone or inside m_mutex
    std::vector<HeldControl> m_held;
    DWORD m_controlWaitMs;
    const std::vector<std::unique_ptr<FuncData>>* m_functions;
    DeviceFileTrust m_deviceFile;
    FuncMgrInitFailure m_initFailure;
};

extern FuncMgr* gFuncMgr;
