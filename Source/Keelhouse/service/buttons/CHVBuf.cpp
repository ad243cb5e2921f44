/*
 * Implements the ring as one fixed-length byte block per slot, allocated once by Init and reused
 * by every add. AddData copies into the write slot and releases the semaphore once, and GetData
 * copies the read slot out. Every member that touches the ring state takes the critical section,
 * so a producer thread and a consumer thread can call at the same time. GetData does not wait on
 * the semaphore itself: a consumer waits on semaphore() and then calls GetData.
 */
#include "CHVBuf.h"

#include "CHVLog.h"

#include <cstdint>
#include <cstring>
#include <new>

CHVBuf::CHVBuf()
    : m_pBuf(nullptr), m_nOneDataMaxLen(0), m_nMaxDataCount(0), m_semaphore(nullptr), m_nWriteIndex(0),
      m_nReadIndex(0), m_nDataCount(0), m_fullRefusals(0)
{
    // The critical section lives as long as the object, not between Init and UnInit, so UnInit, a
    // later Init and the destructor can all lock it.
    InitializeCriticalSection(&m_cs);
}

CHVBuf::~CHVBuf()
{
    UnInit();
    DeleteCriticalSection(&m_cs);
}

bool CHVBuf::Init(int nOneDataMaxLen, int nMaxDataCount)
{
    EnterCriticalSection(&m_cs);
    bool ok = false;
    do {
        // A second Init without UnInit is refused, because it would overwrite the existing blocks
        // and semaphore.
        if (m_pBuf != nullptr || nOneDataMaxLen <= 0 || nMaxDataCount <= 0) {
            gLog.log(L"CHVBuf::Init fail, bad sizes or already initialised");
            break;
        }
        m_nOneDataMaxLen = nOneDataMaxLen;
        m_nMaxDataCount = nMaxDataCount;
        gLog.log(L"CHVBuf::Init enter nOneDataMaxLen=%d nMaxDataCount=%d", nOneDataMaxLen, nMaxDataCount);
        // The count starts at zero with a maximum of nMaxDataCount. One release per queued entry
        // can never pass that maximum, because AddData refuses to add to a full ring.
        m_semaphore = CreateSemaphoreW(nullptr, 0, nMaxDataCount, nullptr);
        if (m_semaphore == nullptr) {
            gLog.log(L"CHVBuf::Init CreateSemaphore fail GetLastError=%d", GetLastError());
            break;
        }
        m_pBuf = new (std::nothrow) Entry[nMaxDataCount];
        if (m_pBuf == nullptr) {
            gLog.log(L"CHVBuf::Init fail NULL == m_pBuf");
            break;
        }
        // Every pointer is nulled first, so a failure part-way leaves UnInit deleting only blocks
        // that were really allocated.
        for (int i = 0; i < nMaxDataCount; ++i)
            m_pBuf[i].pData = nullptr;
        bool allocated = true;
        for (int i = 0; i < nMaxDataCount; ++i) {
            m_pBuf[i].nDataLen = 0;
            m_pBuf[i].pData = new (std::nothrow) BYTE[nOneDataMaxLen];
            if (m_pBuf[i].pData == nullptr) {
                gLog.log(L"CHVBuf::Init fail NULL == m_pBuf[%d].pData", i);
                allocated = false;
                break;
            }
        }
        // The partial state is left for UnInit, which the destructor calls, to free.
        if (!allocated)
            break;
        m_nWriteIndex = 0;
        m_nReadIndex = 0;
        m_nDataCount = 0;
        ok = true;
    } while (false);
    LeaveCriticalSection(&m_cs);
    return ok;
}

void CHVBuf::UnInit()
{
    EnterCriticalSection(&m_cs);
    if (m_pBuf != nullptr) {
        for (int i = 0; i < m_nMaxDataCount; ++i)
            delete[] m_pBuf[i].pData;
        delete[] m_pBuf;
        m_pBuf = nullptr;
    }
    m_nOneDataMaxLen = 0;
    m_nMaxDataCount = 0;
    if (m_semaphore != nullptr) {
        CloseHandle(m_semaphore);
        m_semaphore = nullptr;
    }
    m_nWriteIndex = 0;
    m_nReadIndex = 0;
    m_nDataCount = 0;
    m_fullRefusals = 0;
    LeaveCriticalSection(&m_cs);
}

bool CHVBuf::AddData(const void* pData, int nDataLen)
{
    // m_nOneDataMaxLen is 0 before Init, so any entry longer than zero bytes fails here until Init
    // succeeds.
    if (pData == nullptr || nDataLen < 0 || nDataLen > m_nOneDataMaxLen) {
        gLog.log(L"CHVBuf::AddData parameter fail pData=%x nDataLen=%d m_nOneDataMaxLen=%d",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(pData)), nDataLen, m_nOneDataMaxLen);
        return false;
    }
    EnterCriticalSection(&m_cs);
    bool ok = false;
    if (m_pBuf == nullptr) {
        gLog.log(L"CHVBuf::AddData fail, not initialised");
    } else if (m_nDataCount >= m_nMaxDataCount) {
        // The producer retries every 10 ms: one line, not one per retry.
        if (m_fullRefusals++ == 0)
            gLog.log(L"CHVBuf::AddData fail, buf is full, m_nDataCount=%d m_nMaxDataCount=%d", m_nDataCount,
                     m_nMaxDataCount);
    } else {
        if (m_fullRefusals > 0) {
            gLog.log(L"CHVBuf::AddData space again after %d refused adds while full", m_fullRefusals);
            m_fullRefusals = 0;
        }
        Entry& e = m_pBuf[m_nWriteIndex];
        memcpy(e.pData, pData, nDataLen);
        e.nDataLen = nDataLen;
        // With 128 slots, index 127 wraps round to 0.
        m_nWriteIndex = (m_nWriteIndex + 1) % m_nMaxDataCount;
        m_nDataCount++;
        // The release comes after the entry is in place, so a woken consumer always finds it.
        ReleaseSemaphore(m_semaphore, 1, nullptr);
        ok = true;
    }
    LeaveCriticalSection(&m_cs);
    return ok;
}

bool CHVBuf::GetData(void* buffer, int bufferLength)
{
    EnterCriticalSection(&m_cs);
    bool ok = false;
    if (m_pBuf != nullptr && m_nDataCount > 0 && buffer != nullptr) {
        Entry& e = m_pBuf[m_nReadIndex];
        // When the buffer is too small, the entry and both indices stay as they were.
        if (e.nDataLen > bufferLength) {
            gLog.log(L"CHVBuf::GetData fail data len[%d] is longer than buf len[%d]", e.nDataLen, bufferLength);
        } else {
            memcpy(buffer, e.pData, e.nDataLen);
            m_nDataCount--;
            m_nReadIndex = (m_nReadIndex + 1) % m_nMaxDataCount;
            ok = true;
        }
    }
    LeaveCriticalSection(&m_cs);
    return ok;
}

int CHVBuf::dataCount()
{
    EnterCriticalSection(&m_cs);
    int n = m_nDataCount;
    LeaveCriticalSection(&m_cs);
    return n;
}
