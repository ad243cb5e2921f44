// The library's manager: one per process, behind the exports.
#pragma once

#include "QuarrystepMgr.h"
#include "RomwrightCfg.h"

#include <windows.h>

const DWORD kInstallerResourceId = 210;
const wchar_t kInstallerResourceType[] = L"EXE";
const wchar_t kInstallerFileName[] = L"Tollbridge64.exe";

class CRomwrightMgr {
public:
    // KEYPATH: where the NVRAM address is kept (tests give their own).
    explicit CRomwrightMgr(HMODULE module, const wchar_t* keyPath = kNvramKeyPath);
    ~CRomwrightMgr();
    CRomwrightMgr(const CRomwrightMgr&) = delete;
    CRomwrightMgr& operator=(const CRomwrightMgr&) = delete;

    DWORD Initialize();
    BOOL Update();
    BOOL Launch(const wchar_t* arguments);
    BOOL Query(PLATFORMINFO* record, CRomwrightCfg* cfg, CQuarrystepMgr* driver, const void* image, DWORD size);
    // Frees the driver manager and the configuration (no registry access).
    void Uninitialize();

    char* HwModelName(const void* image, DWORD size);
    char* PlatformName();
    BOOL GetMEOEMTag(DWORD* support, void* tag, size_t length);
    BOOL BiosVersion(const void* image, DWORD size, char* version);
    BOOL PlatformInformation(void* record, DWORD recordSize, const void* image, DWORD imageSize);
    BOOL ROMInformation(ROMINFO* info);
    BOOL RwBufferUuid(void* image, DWORD size, void* data, DWORD direction);
    DWORD RwRomUuid(void* data, DWORD direction);
    DWORD RwNvram(void* data, DWORD direction, void* image, DWORD size);
    DWORD RwCustomerBlock(void* buffer, DWORD direction, const void* image, DWORD size);
    DWORD ReadBios(void** buffer);
    DWORD EraseBios();
    DWORD ProgramBios(const void* image, DWORD size);
    DWORD RegisterMsgFunc(void* callback, void* context);
    void UnRegisterMsgFunc(DWORD index);
    const char* GetErrorCode(int code);
    BOOL GetVersion(wchar_t* buffer, size_t length);

    DWORD LastError() const { return m_lastError; }
    DWORD Initialized() const { return m_initialized; }
    CQuarrystepMgr* Driver() const { return m_driverMgr; }
    CRomwrightCfg* Config() const { return m_cfg; }

private:
    bool haveData();
    bool queryRecord(PLATFORMINFO* record, const void* image, DWORD size);

    HMODULE m_hModule;
    DWORD m_initialized;
    DWORD m_lastError;
    CRomwrightCfg* m_cfg;
    CQuarrystepMgr* m_driverMgr;
    DWORD* m_cell;
    const wchar_t* m_keyPath;
};

// Result texts handed to callers; process-wide, overwritten by the next call.
extern char gModelName[32];
extern char gPlatformName[32];
extern char gErrorText[260];
