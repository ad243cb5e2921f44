// State of the simulated device, shared by HvnApi64.dll (in the service) and
// hvnsim.exe (the control program) through a named mapping of a state file,
// guarded by a named mutex. The instance name comes from the file
// "hvnsim.name" beside the module, else from HVNSIM_NAME, else "HvnSim":
// parallel tests each get their own device.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace hvnsim {

// Operations that "fail"/"heal" can switch; the order is that of HvnApi64.h.
enum Op : DWORD {
    OP_MODEL,
    OP_NVRAM,
    OP_BIOS,
    OP_ECVERSION,
    OP_BTN_OPEN,
    OP_BTN_REGISTER,
    OP_BTN_HOTKEY,
    OP_BTN_UNREGISTER,
    OP_BTN_CLOSE,
    OP_EC_OPEN,
    OP_EC_READ,
    OP_EC_WRITE,
    OP_EC_CLOSE,
    OP_RADIO,
    OP_SCANNER_OPEN,
    OP_SCANNER_TRIGGER,
    OP_SCANNER_CLOSE,
    OP_ALTCTRLDEL,
    OP_COUNT
};

// Full operation name ("HvnApi_BtnDevice_Open") of OP.
const char* opName(Op op);
// An operation by its full name, the name without "HvnApi_" or its short
// alias ("open", "register", "read", ...), case-insensitive.
bool findOp(const std::string& name, Op* op);
// "name alias" rows for the usage text.
std::string opList();

const DWORD TEXT_MAX = 256;
const DWORD QUEUE_SIZE = 1024;
const DWORD JOURNAL_LINES = 512;
const DWORD JOURNAL_LINE = 160;

struct Shared {
    DWORD magic;
    DWORD size;
    char model[TEXT_MAX];
    char bios[TEXT_MAX];
    char ec[TEXT_MAX];
    BYTE nvram[256];
    BYTE ecRam[256];
    DWORD failMask;
    DWORD status;     // last status word queued
    DWORD queueHead;  // sequence number of the next word written
    DWORD queueTail;  // sequence number of the next word delivered
    DWORD queue[QUEUE_SIZE];
    DWORD nextRegistrationId;
    DWORD registrationId; // 0 when no callback is registered
    DWORD btnOpen;
    DWORD hotKey;
    DWORD ecOpen;
    DWORD scannerOpen;
    DWORD scannerTrigger;
    DWORD radioOff; // radio bits switched off
    DWORD altCtrlDelCount;
    DWORD journalCount; // lines ever written; the ring keeps the last JOURNAL_LINES
    char journal[JOURNAL_LINES][JOURNAL_LINE];
};

// Sanitised instance name ([A-Za-z0-9_-], at most 64 characters).
std::wstring instanceName(HMODULE module);

// File behind the state of NAME (under the common application data folder).
std::wstring statePath(const std::wstring& name);

// One process's view of the shared state.
class State {
public:
    State() = default;
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Opens or creates the state of NAME; the first opener fills the defaults.
    bool open(const std::wstring& name);
    void close();
    bool isOpen() const { return m_shared != nullptr; }

    // Locks the state; every access to shared() goes between lock and unlock.
    void lock();
    void unlock();
    Shared* shared() { return m_shared; }

    // Restores the defaults (callers hold the lock).
    void reset();
    // Appends a journal line (callers hold the lock).
    void journal(const char* format, ...);
    bool failing(Op op) const { return (m_shared->failMask >> op) & 1; }

    // Queues WORD for the registered callback and wakes the delivery thread;
    // false when the queue is full.
    bool pushStatus(DWORD word);
    // Auto-reset event set whenever a word is queued.
    HANDLE wakeEvent() const { return m_wake; }

    std::vector<std::string> journalLines();

private:
    HANDLE m_mutex = nullptr;
    HANDLE m_file = nullptr;
    HANDLE m_mapping = nullptr;
    HANDLE m_wake = nullptr;
    Shared* m_shared = nullptr;
};

// Decimal or 0x hexadecimal number within [0, MAX]; false on anything else.
bool parseNumber(const std::wstring& text, DWORD max, DWORD* value);

} // namespace hvnsim
