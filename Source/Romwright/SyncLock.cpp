#include "SyncLock.h"

#include <sddl.h>

SyncLock::SyncLock(const wchar_t* name, DWORD waitMs)
    : m_hMutex(nullptr), m_criticalSection(), m_waitMs(waitMs), m_createError(0)
{
    InitializeCriticalSection(&m_criticalSection);
    // System: everything; interactive users: wait and release only, so that
    // callers of any account share the one mutex.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;0x00100001;;;IU)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        descriptor = nullptr;
    SECURITY_ATTRIBUTES sa = {sizeof sa, descriptor, FALSE};
    m_hMutex = CreateMutexExW(descriptor ? &sa : nullptr, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (!m_hMutex)
        m_createError = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
}

SyncLock::~SyncLock()
{
    if (m_hMutex)
        CloseHandle(m_hMutex);
    DeleteCriticalSection(&m_criticalSection);
}

bool SyncLock::Enter(DWORD* waitResult)
{
    bool owned = true;
    *waitResult = WAIT_OBJECT_0;
    if (m_hMutex) {
        DWORD wait = WaitForSingleObject(m_hMutex, m_waitMs);
        *waitResult = wait == WAIT_FAILED ? GetLastError() : wait;
        owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    // The threads of this process are serialised whatever became of the mutex.
    EnterCriticalSection(&m_criticalSection);
    return owned;
}

void SyncLock::Leave(bool mutexOwned)
{
    LeaveCriticalSection(&m_criticalSection);
    if (mutexOwned && m_hMutex)
        ReleaseMutex(m_hMutex);
}
