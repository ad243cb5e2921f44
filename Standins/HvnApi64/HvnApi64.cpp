// Our stand-in of the device library: every call works on the simulated
// device's shared state and leaves a journal line; the button callback runs on
// one delivery thread of this process.
#include "HvnApi64.h"
#include "HvnSimState.h"

#include <cstring>

using hvnsim::Op;

namespace {

// Saved at process attach; openState passes it to instanceName, so the device name is read from
// hvnsim.name beside this DLL.
HMODULE gModule = nullptr;
INIT_ONCE gOnce = INIT_ONCE_STATIC_INIT;
// Stays null when the state could not be opened; every API function then returns its failure value
// without writing a journal line.
hvnsim::State* gState = nullptr;

// Returned texts stay valid until the next call of the same operation.
char gModelText[hvnsim::TEXT_MAX];
char gBiosText[hvnsim::TEXT_MAX];
char gEcText[hvnsim::TEXT_MAX];

// Delivery of status words to the registered callback.
CRITICAL_SECTION gRegLock;
// Registration of the one callback per process, written under gRegLock; a non-null gThread marks a
// live registration, so a second Register fails until Unregister.
HvnBtnCallBack gCallback = nullptr;
void* gContext = nullptr;
DWORD gRegistrationId = 0;
HANDLE gThread = nullptr;
DWORD gThreadId = 0;
HANDLE gStop = nullptr;

// Creates gRegLock as well as opening the state, so the lock exists before any Register. It
// returns TRUE even when the open fails, so the open is not retried and the process stays without
// a device; the static State lives until the process ends.
BOOL CALLBACK openState(PINIT_ONCE, PVOID, PVOID*)
{
    InitializeCriticalSection(&gRegLock);
    static hvnsim::State state;
    if (state.open(hvnsim::instanceName(gModule)))
        gState = &state;
    return TRUE;
}

// Locks the shared state for one call; false (no lock) when it is unreachable.
class Call {
public:
    // Opens the state on first use and holds its mutex for the lifetime of this object, so every
    // early return still unlocks; ok() must be checked first because fails() and s() use gState
    // unchecked.
    Call()
    {
        InitOnceExecuteOnce(&gOnce, openState, nullptr, nullptr);
        if (gState)
            gState->lock();
    }
    ~Call()
    {
        if (gState)
            gState->unlock();
    }
    bool ok() const { return gState != nullptr; }
    bool fails(Op op) const { return gState->failing(op); }
    hvnsim::Shared* s() const { return gState->shared(); }
};

// Copies all TEXT_MAX bytes into a buffer of this process and forces the last byte to zero, so the
// caller's pointer does not point into the mapping that hvnsim can rewrite.
const char* copyOut(char* dst, const char* src)
{
    memcpy(dst, src, hvnsim::TEXT_MAX);
    dst[hvnsim::TEXT_MAX - 1] = '\0';
    return dst;
}

HANDLE fakeHandle(ULONG_PTR n)
{
    return reinterpret_cast<HANDLE>(n);
}

// Sleeps until the stop or the wake event is set; any other result, a stop included, ends the
// thread.
DWORD WINAPI deliveryThread(void*)
{
    // gStop comes first: when both are set, WaitForMultipleObjects reports the lower index, so a
    // stop wins over pending words.
    HANDLE waits[2] = {gStop, gState->wakeEvent()};
    for (;;) {
        // One delivery thread per device: a word queued while it drains leaves
        // the auto-reset event set, so it never needs to poll.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return 0;
        for (;;) {
            // Stop is checked before each word, so after Unregister at most the callback already
            // running completes.
            if (WaitForSingleObject(gStop, 0) == WAIT_OBJECT_0)
                return 0;
            gState->lock();
            hvnsim::Shared* s = gState->shared();
            // Head and tail are running sequence numbers; the slot is the tail modulo QUEUE_SIZE,
            // e.g. tail 1025 reads slot 1.
            bool have = s->queueTail != s->queueHead;
            DWORD word = have ? s->queue[s->queueTail % hvnsim::QUEUE_SIZE] : 0;
            if (have)
                s->queueTail++;
            // Released before calling back, so the client's code never runs while the device state
            // is held.
            gState->unlock();
            if (!have)
                break;
            // Unregister clears gCallback only after stopDelivery has waited for this thread,
            // unless it runs inside this very callback.
            gCallback(word, gContext);
        }
    }
}

// Ends the delivery thread; waits for a callback in progress unless called
// from inside the callback itself.
void stopDelivery()
{
    if (gThread == nullptr)
        return;
    SetEvent(gStop);
    // Waiting for its own thread from inside the callback would never end; that thread returns
    // after the callback because of its stop check.
    if (GetCurrentThreadId() != gThreadId)
        WaitForSingleObject(gThread, INFINITE);
    CloseHandle(gThread);
    CloseHandle(gStop);
    gThread = nullptr;
    gStop = nullptr;
    gThreadId = 0;
}

} // namespace

// Only records the module and turns off thread notifications; opening the state waits for the
// first API call, outside the loader lock.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HVNAPI const char* HvnApi_HwModelName(void)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_MODEL);
    gState->journal("HvnApi_HwModelName() -> %s", fail ? "NULL" : c.s()->model);
    return fail ? nullptr : copyOut(gModelText, c.s()->model);
}

HVNAPI BOOL HvnApi_Read_NVRAM(BYTE* buffer256)
{
    Call c;
    if (!c.ok())
        return FALSE;
    // A null buffer counts as a failure and is journaled as 0 like a failing operation; success
    // copies all 256 NVRAM bytes.
    bool fail = c.fails(hvnsim::OP_NVRAM) || buffer256 == nullptr;
    gState->journal("HvnApi_Read_NVRAM(buffer) -> %d", fail ? 0 : 1);
    if (fail)
        return FALSE;
    memcpy(buffer256, c.s()->nvram, 256);
    return TRUE;
}

HVNAPI const char* HvnApi_BiosVersion(int flag)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_BIOS);
    gState->journal("HvnApi_BiosVersion(%d) -> %s", flag, fail ? "NULL" : c.s()->bios);
    return fail ? nullptr : copyOut(gBiosText, c.s()->bios);
}

HVNAPI const char* HvnApi_ECVersion(void)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_ECVERSION);
    gState->journal("HvnApi_ECVersion() -> %s", fail ? "NULL" : c.s()->ec);
    return fail ? nullptr : copyOut(gEcText, c.s()->ec);
}

// Only marks btnOpen for hvnsim show; Register and Close do not check it.
HVNAPI HANDLE HvnApi_BtnDevice_Open(void)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_BTN_OPEN);
    gState->journal("HvnApi_BtnDevice_Open() -> %d", fail ? 0 : 1);
    if (fail)
        return nullptr;
    c.s()->btnOpen = 1;
    return fakeHandle(0xB70);
}

// Returns 0 when the operation is set to fail, the callback is null, a registration is already
// live, or the event or thread cannot be created; otherwise an id from nextRegistrationId, which
// starts at 1 and survives resets.
HVNAPI DWORD HvnApi_BtnDevice_Register_CallBackFunc(HvnBtnCallBack callback, void* context, DWORD eventMask)
{
    DWORD id = 0;
    {
        Call c;
        if (!c.ok())
            return 0;
        // Lock order here is state mutex, then gRegLock; Unregister takes gRegLock only after
        // releasing the mutex, so the two never wait on each other in opposite order.
        EnterCriticalSection(&gRegLock);
        bool fail = c.fails(hvnsim::OP_BTN_REGISTER) || callback == nullptr || gThread != nullptr;
        if (!fail) {
            // Manual reset, so once set it stays set and every later check in the delivery thread
            // sees it.
            gStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (gStop != nullptr) {
                gCallback = callback;
                gContext = context;
                id = c.s()->nextRegistrationId++;
                // Words pressed before anyone listened are not delivered.
                c.s()->queueTail = c.s()->queueHead;
                gThread = CreateThread(nullptr, 0, deliveryThread, nullptr, 0, &gThreadId);
            }
            // Reached with gThread null when either creation failed; the stop event is closed and
            // the id dropped to 0, which reports failure.
            if (gThread == nullptr) {
                if (gStop)
                    CloseHandle(gStop);
                gStop = nullptr;
                id = 0;
            }
        }
        if (id != 0) {
            gRegistrationId = id;
            c.s()->registrationId = id;
        }
        LeaveCriticalSection(&gRegLock);
        gState->journal("HvnApi_BtnDevice_Register_CallBackFunc(callback, context, 0x%08lX) -> %lu",
                        static_cast<unsigned long>(eventMask), static_cast<unsigned long>(id));
    }
    return id;
}

HVNAPI BOOL HvnApi_BtnDevice_EnableCombinationHotKey(int enable)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_BTN_HOTKEY);
    gState->journal("HvnApi_BtnDevice_EnableCombinationHotKey(%d) -> %d", enable, fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->hotKey = enable ? 1 : 0;
    return TRUE;
}

// A failing operation returns FALSE before the registration is touched; otherwise TRUE only when
// the id equals the live registration, which is then stopped and cleared.
HVNAPI BOOL HvnApi_BtnDevice_UnRegister_CallBackFunc(DWORD registrationId)
{
    bool fail = false;
    {
        Call c;
        if (!c.ok())
            return FALSE;
        fail = c.fails(hvnsim::OP_BTN_UNREGISTER);
        gState->journal("HvnApi_BtnDevice_UnRegister_CallBackFunc(%lu) -> %d",
                        static_cast<unsigned long>(registrationId), fail ? 0 : 1);
    }
    if (fail)
        return FALSE;
    // The delivery thread takes the state's lock, so stop it without holding it.
    EnterCriticalSection(&gRegLock);
    bool match = gRegistrationId != 0 && gRegistrationId == registrationId;
    if (match) {
        stopDelivery();
        gRegistrationId = 0;
        gCallback = nullptr;
        gContext = nullptr;
    }
    LeaveCriticalSection(&gRegLock);
    // Takes the state lock again just to clear the shared id; gState cannot be null here, since
    // the first Call succeeded and gState is set only once.
    if (match) {
        Call c;
        c.s()->registrationId = 0;
    }
    return match ? TRUE : FALSE;
}

HVNAPI BOOL HvnApi_BtnDevice_Close(void)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_BTN_CLOSE);
    gState->journal("HvnApi_BtnDevice_Close() -> %d", fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->btnOpen = 0;
    return TRUE;
}

HVNAPI HANDLE HvnApi_ECDevice_Open(void)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_EC_OPEN);
    gState->journal("HvnApi_ECDevice_Open() -> %d", fail ? 0 : 1);
    if (fail)
        return nullptr;
    c.s()->ecOpen = 1;
    return fakeHandle(0xEC0);
}

// address is a BYTE, so it always lies within the 256-byte ecRam; the value is read before the
// journal line so the line shows what was returned.
HVNAPI BOOL HvnApi_ECDevice_ReadByte(BYTE address, BYTE* value)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_EC_READ) || value == nullptr;
    if (!fail)
        *value = c.s()->ecRam[address];
    gState->journal("HvnApi_ECDevice_ReadByte(0x%02X) -> %d value 0x%02X", address, fail ? 0 : 1,
                    fail ? 0 : c.s()->ecRam[address]);
    return fail ? FALSE : TRUE;
}

HVNAPI BOOL HvnApi_ECDevice_WriteByte(BYTE address, BYTE value)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_EC_WRITE);
    gState->journal("HvnApi_ECDevice_WriteByte(0x%02X, 0x%02X) -> %d", address, value, fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->ecRam[address] = value;
    return TRUE;
}

HVNAPI BOOL HvnApi_ECDevice_Close(void)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_EC_CLOSE);
    gState->journal("HvnApi_ECDevice_Close() -> %d", fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->ecOpen = 0;
    return TRUE;
}

// A non-zero state switches the given radio bits off, zero switches them on again: radio 0x0003
// with state 1 ORs 3 into radioOff.
HVNAPI BOOL HvnApi_RadioControl_Set(WORD radio, int state)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_RADIO);
    gState->journal("HvnApi_RadioControl_Set(0x%04X, %d) -> %d", radio, state, fail ? 0 : 1);
    if (fail)
        return FALSE;
    if (state)
        c.s()->radioOff |= radio;
    else
        c.s()->radioOff &= ~static_cast<DWORD>(radio);
    return TRUE;
}

HVNAPI HANDLE HvnApi_BarcodeScanner_Open(void)
{
    Call c;
    if (!c.ok())
        return nullptr;
    bool fail = c.fails(hvnsim::OP_SCANNER_OPEN);
    gState->journal("HvnApi_BarcodeScanner_Open() -> %d", fail ? 0 : 1);
    if (fail)
        return nullptr;
    c.s()->scannerOpen = 1;
    return fakeHandle(0x5CA);
}

HVNAPI BOOL HvnApi_BarcodeScanner_Trigger(int press)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_SCANNER_TRIGGER);
    gState->journal("HvnApi_BarcodeScanner_Trigger(%d) -> %d", press, fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->scannerTrigger = press ? 1 : 0;
    return TRUE;
}

HVNAPI BOOL HvnApi_BarcodeScanner_Close(void)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_SCANNER_CLOSE);
    gState->journal("HvnApi_BarcodeScanner_Close() -> %d", fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->scannerOpen = 0;
    c.s()->scannerTrigger = 0;
    return TRUE;
}

HVNAPI BOOL HvnApi_Send_AltCtrlDel_KBEvent(void)
{
    Call c;
    if (!c.ok())
        return FALSE;
    bool fail = c.fails(hvnsim::OP_ALTCTRLDEL);
    gState->journal("HvnApi_Send_AltCtrlDel_KBEvent() -> %d", fail ? 0 : 1);
    if (fail)
        return FALSE;
    c.s()->altCtrlDelCount++;
    return TRUE;
}
