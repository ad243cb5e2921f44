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

class FuncMgr {
public:
    FuncMgr();
    virtual ~FuncMgr();
    FuncMgr(const FuncMgr&) = delete;
    FuncMgr& operator=(const FuncMgr&) = delete;

    // Adds the functions of the three id lists (normal, Winlogon, Fn) of the
    // loaded device configuration, whose function records are FUNCTIONS.
    bool init(const std::wstring& normalIds, const std::wstring& winLogonIds, const std::wstring& fnIds,
              const std::vector<std::unique_ptr<FuncData>>& functions);
    // IDS: one comma-separated function id list; the first id of a code wins.
    bool addFuncs(const std::wstring& ids);
    // Ends and deletes every function object.
    void unInit();

    // True when a function object took the event.
    bool onBtnEvent(const FuncData& record, DWORD weType, DWORD btnEvent);
    // A stop or shutdown waits for the mutex (the stopping signal ends any
    // wait a function holds it for); every other control waits at most the
    // control wait and is then not forwarded, so that a function waiting for
    // its program never blocks the control handler and with it a later stop.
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
    const FuncData* getFunctionById(DWORD id) const;

    std::vector<FuncBase*> m_funcs;
    FuncFactory m_funcFactory;
    std::timed_mutex m_mutex;
    DWORD m_controlWaitMs;
    const std::vector<std::unique_ptr<FuncData>>* m_functions;
};

extern FuncMgr* gFuncMgr;
