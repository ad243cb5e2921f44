// Ring of fixed-size entries between one producer and one consumer; the
// semaphore counts the queued entries so the consumer can wait for them.
#pragma once

#include <windows.h>

class CHVBuf {
public:
    CHVBuf();
    ~CHVBuf();
    CHVBuf(const CHVBuf&) = delete;
    CHVBuf& operator=(const CHVBuf&) = delete;

    bool Init(int nOneDataMaxLen, int nMaxDataCount);
    // Frees the entries and the semaphore; safe after a partial Init.
    void UnInit();

    // Queues one entry; false when it is too long or the ring is full.
    bool AddData(const void* pData, int nDataLen);
    // Takes the oldest entry into BUFFER; false when none is queued or it does
    // not fit (it then stays queued).
    bool GetData(void* buffer, int bufferLength);

    HANDLE semaphore() const { return m_semaphore; }
    int dataCount();

private:
    struct Entry {
        BYTE* pData;
        int nDataLen;
    };

    Entry* m_pBuf;
    int m_nOneDataMaxLen;
    int m_nMaxDataCount;
    HANDLE m_semaphore;
    int m_nWriteIndex;
    int m_nReadIndex;
    int m_nDataCount;
    // Refusals since the ring became full: logged once, summed when space returns.
    int m_fullRefusals;
    CRITICAL_SECTION m_cs;
};
