// Finds the firmware NVRAM block in the ROM (through the helper driver) or in
// a caller's image and parses it into the platform record.
#pragma once

#include "Cache.h"
#include "HvnApiDrvMgr.h"
#include "RomwrightRecords.h"

#include <windows.h>

// {EFBEADDE-CA93-4A87-84E9-D44C3A3EE9C7} in its binary form.
extern const BYTE NVRAM_HEADER_GUID[16];
const DWORD kNvramMagicHvni = 0x494E5648; // 'H','V','N','I'
const DWORD kNvramHeaderSize = 16;
const DWORD kNvramMinBlock = 353;
const DWORD kRomChunk = 4096;
const ULONGLONG kFourGb = 0x100000000ULL;

void ResetPlatformInfo(PLATFORMINFO* record);
// Whether DATA (with at least 36 bytes) starts with the NVRAM header.
bool IsNvramHeader(const BYTE* data);

class CQuarrystepMgr : public CHvnApiDrvMgr {
public:
    CQuarrystepMgr();
    ~CQuarrystepMgr() override;

    BOOL InsydeQuery(DWORD* total, DWORD* block, DWORD* bios, DWORD* count);
    // Refuses any range outside the ROM window the driver reported last.
    BOOL InsydeRead(ULONGLONG address, void* out, DWORD length);

    BOOL Query(PLATFORMINFO* record, DWORD address);
    BOOL Search(PLATFORMINFO* record, DWORD address, DWORD mode, CACHE* cache);
    BOOL Search(PLATFORMINFO* record, const void* image, DWORD size);
    BOOL Analyze(PLATFORMINFO* record, const BYTE* header, DWORD available);
    BOOL Request();

    const CACHE& Cache() const { return m_cache; }
    const PLATFORMINFO& CachedRecord() const { return m_record; }
    bool CachedRecordValid() const { return m_recordValid; }

private:
    // First header in DATA, parsed into RECORD; its position in AT.
    bool locate(PLATFORMINFO* record, const BYTE* data, ULONGLONG size, long long* at);

    bool searchChunk(PLATFORMINFO* record, ULONGLONG position, DWORD length, BYTE* chunk, bool* failed);

    PLATFORMINFO m_record;
    bool m_recordValid;
    CACHE m_cache;
    ULONGLONG m_windowStart;
    ULONGLONG m_windowEnd;
};
