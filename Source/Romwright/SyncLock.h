// The export lock: a named mutex shared by every process that loads the
// library, then a critical section for the threads of this process.
#pragma once

#include <windows.h>

const wchar_t kSyncLockName[] = L"Global\\DEFAULT_HVN_FLASH_SDK_API_INTERFACE_LIBRARY_SYNCHRONIZE_LOCK";
// How long a call waits for another process to leave the library: longer than
// a whole-ROM read, short enough that a process holding the mutex for good
// cannot stop every caller for good.
const DWORD kSyncLockWaitMs = 60000;

class SyncLock {
public:
    explicit SyncLock(const wchar_t* name = kSyncLockName, DWORD waitMs = kSyncLockWaitMs);
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    // Always enters the critical section; true when the mutex is owned too (or
    // there is none). On false, WAITRESULT tells why.
    bool Enter(DWORD* waitResult);
    void Leave(bool mutexOwned);
    HANDLE Mutex() const { return m_hMutex; }
    // Why the mutex could not be created or opened (0 when it was).
    DWORD CreateError() const { return m_createError; }

private:
    HANDLE m_hMutex;
    CRITICAL_SECTION m_criticalSection;
    DWORD m_waitMs;
    DWORD m_createError;
};

// Holds the lock for one export call.
class SyncLockScope {
public:
    explicit SyncLockScope(SyncLock& lock) : m_lock(lock), m_waitResult(0), m_owned(lock.Enter(&m_waitResult)) {}
    ~SyncLockScope() { m_lock.Leave(m_owned); }
    SyncLockScope(const SyncLockScope&) = delete;
    SyncLockScope& operator=(const SyncLockScope&) = delete;

    bool MutexOwned() const { return m_owned; }
    DWORD WaitResult() const { return m_waitResult; }

private:
    SyncLock& m_lock;
    DWORD m_waitResult;
    bool m_owned;
};
