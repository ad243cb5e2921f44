// Turns the device library's button status words into single button events:
// the library's callback only queues each word, the event thread compares it
// bit by bit with the last state and dispatches every change.
#pragma once

#include "CHVBuf.h"

#include <windows.h>

typedef void (*BtnEventDispatch)(DWORD btnEventIndex, DWORD btnEvent, void* context);

class CHVButtonEvent {
public:
    CHVButtonEvent();
    ~CHVButtonEvent();
    CHVButtonEvent(const CHVButtonEvent&) = delete;
    CHVButtonEvent& operator=(const CHVButtonEvent&) = delete;

    // Set before init; the callback runs on the event thread only.
    void setDispatch(BtnEventDispatch callback, void* context);

    bool init();
    // Undoes whatever init achieved; safe after a partial init and twice.
    // The event thread takes no word once the stop has begun (this call, or
    // the service's stopping signal before it); one line counts the words
    // left unread.
    void unInit();

    static void hvnApiBtnCallBackFunc(DWORD ddStatus, void* context);
    static DWORD WINAPI handleBtnEventThread(LPVOID context);

private:
    // What the device library's callback reaches. When the library refuses
    // to unregister, it may go on calling: the slot then outlives this object
    // and a late call finds no owner.
    struct CallbackSlot {
        SRWLOCK lock;
        CHVButtonEvent* owner;
        volatile LONG detaching;
    };
    // Cuts the slot from this object once no callback is inside it.
    static void detach(CallbackSlot* slot);

    void handleStatus(DWORD word);

    HANDLE m_hDevice;
    DWORD m_dwEventMask;
    int m_nRegFuncId;
    CHVBuf m_BtnEvtBuf;
    HANDLE m_hThread;
    volatile LONG m_stop;
    HANDLE m_hExitEvent;
    // Set by unInit: the idle thread sleeps on the ring and this, never on a timer.
    HANDLE m_hStopRequest;
    // Words the library's callback could not queue once the stop had begun.
    volatile LONG m_droppedAtStop;
    DWORD m_lastStates[32];
    BtnEventDispatch m_dispatch;
    void* m_dispatchContext;
    CallbackSlot* m_slot;
};
