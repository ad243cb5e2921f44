// The physical address of the firmware NVRAM block's header, from the SMBIOS
// type-240 entry or the registry, kept in one cell for the process.
#pragma once

#include <windows.h>

const wchar_t kNvramKeyPath[] = L"SOFTWARE\\Workhaven\\NVRAM";
const wchar_t kNvramValueName[] = L"Address";
const DWORD kNvramAnchor = 0x5648494E; // 'N','I','H','V'

class CRomwrightCfg {
public:
    // KEYPATH below the local machine hive; tests give their own.
    explicit CRomwrightCfg(DWORD* cell, const wchar_t* keyPath = kNvramKeyPath);

    BOOL Load(DWORD* cell);
    BOOL Save(DWORD* cell);
    BOOL NvRam(DWORD* address);
    // The stored address; FALSE (logged) without a cell.
    BOOL Acquire(DWORD* address);
    BOOL Assign(DWORD address);

    DWORD* Cell() const { return m_cell; }

private:
    DWORD* m_cell;
    const wchar_t* m_keyPath;
};

BOOL CreateRegistryKeyPath(const wchar_t* keyPath);
BOOL WriteNvramAddress(const wchar_t* keyPath, DWORD value);
