// The export lock: a named mutex shared by every process that loads the
// library, then a critical section for the threads of this process.
#pragma once

#include <windows.h>

const wchar_t kSyncLockName[] = L"Global\\DEFAULT_HVN_FLASH_SDK_API_INTERFACE_LIBRARY_SYNCHRONIZE_LOCK";

class SyncLock {
public:
    explicit SyncLock(const wchar_t* name = kSyncLockName);
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    // True when the mutex was owned and the critical section entered.
    bool Enter();
    void Leave();
    HANDLE Mutex() const { return m_hMutex; }

private:
    HANDLE m_hMutex;
    CRITICAL_SECTION m_criticalSection;
};

// Holds the lock for one export call.
class SyncLockScope {
public:
    explicit SyncLockScope(SyncLock& lock) : m_lock(lock), m_held(lock.Enter()) {}
    ~SyncLockScope()
    {
        if (m_held)
            m_lock.Leave();
    }
    SyncLockScope(const SyncLockScope&) = delete;
    SyncLockScope& operator=(const SyncLockScope&) = delete;

private:
    SyncLock& m_lock;
    bool m_held;
};
