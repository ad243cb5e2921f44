#include "SyncLock.h"

#include <sddl.h>

SyncLock::SyncLock(const wchar_t* name) : m_hMutex(nullptr), m_criticalSection()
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
    if (descriptor)
        LocalFree(descriptor);
}

SyncLock::~SyncLock()
{
    if (m_hMutex)
        CloseHandle(m_hMutex);
    DeleteCriticalSection(&m_criticalSection);
}

bool SyncLock::Enter()
{
    if (!m_hMutex)
        return false;
    DWORD wait = WaitForSingleObject(m_hMutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        return false;
    EnterCriticalSection(&m_criticalSection);
    return true;
}

void SyncLock::Leave()
{
    LeaveCriticalSection(&m_criticalSection);
    ReleaseMutex(m_hMutex);
}
