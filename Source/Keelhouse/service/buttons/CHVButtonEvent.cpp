#include "CHVButtonEvent.h"

#include "CHVLog.h"
#include "HvnApi64.h"
#include "MurmurletHelper.h"
#include "ServiceStopping.h"

namespace {

const int STATUS_BYTES = 4;
const int RING_ENTRIES = 128;
const DWORD ALL_BUTTON_EVENTS = 0xFFFFFFFF;

// The service's stop (or shutdown) has begun.
bool stopping()
{
    HANDLE h = serviceStoppingEvent();
    return h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

} // namespace

CHVButtonEvent::CHVButtonEvent()
    : m_hDevice(nullptr), m_dwEventMask(0), m_nRegFuncId(0), m_hThread(nullptr), m_stop(0), m_hExitEvent(nullptr),
      m_hStopRequest(nullptr), m_droppedAtStop(0),
      m_lastStates(), m_dispatch(nullptr), m_dispatchContext(nullptr), m_slot(nullptr)
{
}

CHVButtonEvent::~CHVButtonEvent()
{
    if (m_hDevice != nullptr || m_nRegFuncId > 0 || m_hThread != nullptr || m_hExitEvent != nullptr ||
        m_hStopRequest != nullptr || m_slot != nullptr)
        unInit();
}

void CHVButtonEvent::setDispatch(BtnEventDispatch callback, void* context)
{
    m_dispatch = callback;
    m_dispatchContext = context;
}

bool CHVButtonEvent::init()
{
    m_hDevice = HvnApi_BtnDevice_Open();
    if (m_hDevice == nullptr) {
        const wchar_t* text = L"Keelhouse start failed. Because it could not open button device.";
        gLog.log(L"CHVButtonEvent::init m_hvnApiHelper.BtnDevice_Open fail");
        gErrorLog.log(L"%s", text);
        MurmurletHelper::pop(text);
        return false;
    }
    if (!m_BtnEvtBuf.Init(STATUS_BYTES, RING_ENTRIES)) {
        gLog.log(L"CHVButtonEvent::init m_BtnEvtBuf.Init fail");
        return false;
    }
    m_dwEventMask = ALL_BUTTON_EVENTS;
    m_slot = new CallbackSlot();
    InitializeSRWLock(&m_slot->lock);
    m_slot->owner = this;
    m_slot->detaching = 0;
    m_nRegFuncId =
        static_cast<int>(HvnApi_BtnDevice_Register_CallBackFunc(hvnApiBtnCallBackFunc, m_slot, m_dwEventMask));
    if (m_nRegFuncId <= 0) {
        const wchar_t* text = L"Keelhouse start failed. Because it could not register button device callback function.";
        gLog.log(L"CHVButtonEvent::init m_hvnApiHelper.BtnDevice_Register_CallBackFunc fail");
        gErrorLog.log(L"%s", text);
        MurmurletHelper::pop(text);
        m_nRegFuncId = 0;
        return false;
    }
    if (!HvnApi_BtnDevice_EnableCombinationHotKey(1))
        gLog.log(L"CHVButtonEvent::init HvnApi_BtnDevice_EnableCombinationHotKey fail");

    InterlockedExchange(&m_stop, 0);
    InterlockedExchange(&m_droppedAtStop, 0);
    m_hExitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hExitEvent != nullptr)
        m_hStopRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hExitEvent == nullptr || m_hStopRequest == nullptr) {
        gLog.log(L"CHVButtonEvent::init CreateEvent fail, GetLastError=%d", GetLastError());
        return false;
    }
    m_hThread = CreateThread(nullptr, 0, handleBtnEventThread, this, 0, nullptr);
    if (m_hThread == nullptr) {
        gLog.log(L"CHVButtonEvent::init CreateThread fail, GetLastError=%d", GetLastError());
        return false;
    }
    gLog.log(L"CHVButtonEvent::init success m_nRegFuncId=%d", m_nRegFuncId);
    return true;
}

void CHVButtonEvent::unInit()
{
    gLog.log(L"CHVButtonEvent::unInit enter");
    // The stop has begun: the event thread takes no further word, and a
    // callback waiting for room in a full ring gives up, so that
    // unregistering, which waits for a callback in progress, cannot hang.
    InterlockedExchange(&m_stop, 1);
    if (m_hStopRequest != nullptr)
        SetEvent(m_hStopRequest);
    // Unregister before the buffer goes: the library must never call into a freed buffer.
    bool unregistered = true;
    if (m_nRegFuncId > 0) {
        if (!HvnApi_BtnDevice_UnRegister_CallBackFunc(static_cast<DWORD>(m_nRegFuncId))) {
            gLog.log(L"CHVButtonEvent::unInit HvnApi_BtnDevice_UnRegister_CallBackFunc fail m_nRegFuncId=%d",
                     m_nRegFuncId);
            unregistered = false;
        }
        m_nRegFuncId = 0;
    }
    m_dwEventMask = 0;
    if (m_slot != nullptr) {
        detach(m_slot);
        // Still registered: the library may call it again, so it is never freed.
        if (unregistered)
            delete m_slot;
        m_slot = nullptr;
    }

    bool started = m_hThread != nullptr;
    if (m_hThread != nullptr && m_hExitEvent != nullptr)
        WaitForSingleObject(m_hExitEvent, INFINITE);
    if (m_hThread != nullptr) {
        // The exit event is set just before the thread returns; let it finish.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hExitEvent != nullptr) {
        CloseHandle(m_hExitEvent);
        m_hExitEvent = nullptr;
    }
    if (m_hStopRequest != nullptr) {
        CloseHandle(m_hStopRequest);
        m_hStopRequest = nullptr;
    }
    if (started)
        gLog.log(L"CHVButtonEvent::unInit %d status words left unread at the stop",
                 m_BtnEvtBuf.dataCount() + static_cast<int>(InterlockedExchange(&m_droppedAtStop, 0)));

    m_BtnEvtBuf.UnInit();

    if (m_hDevice != nullptr) {
        if (!HvnApi_BtnDevice_Close())
            gLog.log(L"CHVButtonEvent::unInit HvnApi_BtnDevice_Close fail");
        m_hDevice = nullptr;
    }
    for (DWORD& s : m_lastStates)
        s = 0;
    gLog.log(L"CHVButtonEvent::unInit exit");
}

void CHVButtonEvent::detach(CallbackSlot* slot)
{
    InterlockedExchange(&slot->detaching, 1);
    AcquireSRWLockExclusive(&slot->lock);
    slot->owner = nullptr;
    ReleaseSRWLockExclusive(&slot->lock);
}

void CHVButtonEvent::hvnApiBtnCallBackFunc(DWORD ddStatus, void* context)
{
    CallbackSlot* slot = static_cast<CallbackSlot*>(context);
    gLog.log(L"CHVButtonEvent::hvnApiBtnCallBackFunc entry ddStatus=%x", ddStatus);
    if (slot == nullptr)
        return;
    AcquireSRWLockShared(&slot->lock);
    CHVButtonEvent* self = slot->owner;
    if (self == nullptr) {
        gLog.log(L"CHVButtonEvent::hvnApiBtnCallBackFunc after unInit, ddStatus=%x dropped", ddStatus);
    } else {
        // A full ring never drops a word while the source lives: wait until
        // the event thread takes one.
        while (!self->m_BtnEvtBuf.AddData(&ddStatus, STATUS_BYTES)) {
            // Nobody will make room once the stop has begun: the word is
            // counted with those left unread.
            if (InterlockedCompareExchange(&slot->detaching, 0, 0) != 0 ||
                InterlockedCompareExchange(&self->m_stop, 0, 0) != 0 || stopping()) {
                InterlockedIncrement(&self->m_droppedAtStop);
                break;
            }
            Sleep(10);
        }
    }
    ReleaseSRWLockShared(&slot->lock);
}

DWORD WINAPI CHVButtonEvent::handleBtnEventThread(LPVOID context)
{
    CHVButtonEvent* self = static_cast<CHVButtonEvent*>(context);
    gLog.log(L"CHVButtonEvent::handleBtnEventThread entry");
    // The stop's handles first: a stop that has begun wins over queued words.
    HANDLE waits[3] = {self->m_hStopRequest, serviceStoppingEvent(), self->m_BtnEvtBuf.semaphore()};
    DWORD count = waits[1] != nullptr ? 3 : 2;
    if (waits[1] == nullptr)
        waits[1] = waits[2];
    while (InterlockedCompareExchange(&self->m_stop, 0, 0) == 0) {
        DWORD ret = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
        if (ret == WAIT_FAILED) {
            gLog.log(L"CHVButtonEvent::handleBtnEventThread WaitForMultipleObjects fail, GetLastError=%d",
                     GetLastError());
            break;
        }
        if (ret != WAIT_OBJECT_0 + count - 1)
            break; // the stop has begun
        // A stop that began while the last word was dispatched takes precedence too.
        if (InterlockedCompareExchange(&self->m_stop, 0, 0) != 0 || stopping())
            break;
        DWORD word = 0;
        if (self->m_BtnEvtBuf.GetData(&word, STATUS_BYTES))
            self->handleStatus(word);
    }
    SetEvent(self->m_hExitEvent);
    gLog.log(L"CHVButtonEvent::handleBtnEventThread exit");
    return 0;
}

void CHVButtonEvent::handleStatus(DWORD word)
{
    for (DWORD i = 0; i < 32; ++i) {
        DWORD bit = (word >> i) & 1;
        if (bit == m_lastStates[i])
            continue;
        if (m_dispatch != nullptr)
            m_dispatch(i, bit, m_dispatchContext);
        m_lastStates[i] = bit;
    }
}
