/*
 * Finds the physical address of the NVRAM header in the raw SMBIOS table, in the first type-240
 * structure with the expected anchor. It keeps that address in a DWORD value under
 * HKEY_LOCAL_MACHINE, in the 64-bit registry view. Load seeds the cell from SMBIOS, writes any
 * non-zero value to the registry, and then reads the registry back into the cell. Assign updates
 * the cell and then saves it. The cell belongs to the caller, and CRomwrightCfg only points at it.
 */
#include "RomwrightCfg.h"

#include "DebugLog.h"
#include "DriverPort.h"

#include <string>
#include <vector>

namespace {

// This structure type marks the end of the table; the walk stops on it.
const BYTE kSmbiosEnd = 127;
const BYTE kSmbiosNvram = 240;
// The whole type-240 structure, its strings included, must span at least this many bytes. That
// covers the address field at offsets 15 to 18 and the field that follows at 19 to 22.
const size_t kNvramEntrySize = 23;
// This is the header that precedes the structures in the raw firmware table; the table length is
// the DWORD at offset 4.
const size_t kRawHeaderSize = 8;

DWORD readDword(const BYTE* p)
{
    // Reads the value little-endian, byte by byte, so no alignment is needed. For example, the
    // bytes 78 56 34 12 give 0x12345678.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Closes the handle when the scope ends. put() exposes the slot as the out-parameter of the open
// and create calls.
class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY* put() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

} // namespace

CRomwrightCfg::CRomwrightCfg(DWORD* cell, const wchar_t* keyPath) : m_cell(cell), m_keyPath(keyPath) {}

BOOL CreateRegistryKeyPath(const wchar_t* keyPath)
{
    // Creates every prefix of the path in turn. For "A\\B", the loop creates "A" (start 0, end 1),
    // then "A\\B" (start 2, end npos becomes 3); start then moves to 4 and the loop ends. Empty
    // components from leading, doubled or trailing backslashes are skipped. A null or empty path,
    // or one made only of separators, leaves any false, and the call returns FALSE.
    std::wstring path = keyPath ? keyPath : L"";
    std::wstring prefix;
    size_t start = 0;
    bool any = false;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start) {
            if (!prefix.empty())
                prefix += L"\\";
            prefix += path.substr(start, end - start);
            RegKey key;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
                return FALSE;
            any = true;
        }
        // Moving start past the end of the string is what stops the loop after the last component.
        start = end + 1;
    }
    return any ? TRUE : FALSE;
}

BOOL WriteNvramAddress(const wchar_t* keyPath, DWORD value)
{
    // This function only opens the key and never creates it, so callers run CreateRegistryKeyPath
    // first.
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
        return FALSE;
    DWORD current = 0;
    DWORD size = sizeof current;
    DWORD type = 0;
    LONG read = RegQueryValueExW(key.get(), kNvramValueName, nullptr, &type, reinterpret_cast<BYTE*>(&current), &size);
    // The set is skipped when the value is already a REG_DWORD equal to VALUE, which avoids a
    // needless registry write.
    if (read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof current && current == value)
        return TRUE;
    return RegSetValueExW(key.get(), kNvramValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

BOOL CRomwrightCfg::Load(DWORD* cell)
{
    const char* rwFn = "CRomwrightCfg::Load";
    if (!cell) {
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        return FALSE;
    }
    // When no entry is found, NvRam leaves *cell untouched, so the cell keeps the value it had
    // before.
    if (!NvRam(cell))
        RW_LOG(LOG_WRN, "Invalid (SMBIOS) Data!\n");
    if (!CreateRegistryKeyPath(m_keyPath)) {
        RW_LOG(LOG_ERR, "Create Registry Failed!\n");
        return FALSE;
    }
    // Zero is never written, so an address saved earlier survives on a machine whose SMBIOS has no
    // entry.
    if (*cell != 0 && !WriteNvramAddress(m_keyPath, *cell))
        RW_LOG(LOG_ERR, "Write Registry (%s) Failed!\n", "Address");

    RegKey key;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    // Because of this read-back, the registry value wins: it is either the SMBIOS value just
    // written or the one saved before. When the read fails, the cell keeps whatever SMBIOS gave.
    // Once the key path exists, the function still returns TRUE.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_keyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), kNvramValueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        RW_LOG(LOG_ERR, "Read Registry (%s) Failed!\n", "Address");
    else
        *cell = value;
    RW_LOG(LOG_WRN, "Load (CFG) - Address = %X\n", *cell);
    return TRUE;
}

BOOL CRomwrightCfg::Save(DWORD* cell)
{
    const char* rwFn = "CRomwrightCfg::Save";
    if (!cell) {
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        return FALSE;
    }
    if (!CreateRegistryKeyPath(m_keyPath)) {
        RW_LOG(LOG_ERR, "Create Registry Failed!\n");
        return FALSE;
    }
    // A registry write failure is only logged, so Save, and through it Assign, return TRUE once
    // the key path can be created.
    if (!WriteNvramAddress(m_keyPath, *cell))
        RW_LOG(LOG_ERR, "Write Registry (%s) Failed!\n", "Address");
    RW_LOG(LOG_WRN, "Save (CFG) - Address = %X\n", *cell);
    return TRUE;
}

BOOL CRomwrightCfg::NvRam(DWORD* address)
{
    const char* rwFn = "CRomwrightCfg::NvRam";
    if (!address) {
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        return FALSE;
    }
    // Uses two calls: the first, with no buffer, returns the size the table needs.
    UINT size = ReadFirmwareTable(nullptr, 0);
    if (size == 0) {
        RW_LOG_SYSERR(GetLastError(), L"Call GetSystemFirmwareTable() Failed!");
        return FALSE;
    }
    HANDLE heap = GetProcessHeap();
    BYTE* raw = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
    if (!raw) {
        RW_LOG(LOG_ERR, "Call HeapAlloc() Failed!\n");
        return FALSE;
    }
    // A table whose size changed between the two calls is refused.
    if (ReadFirmwareTable(raw, size) != size) {
        RW_LOG(LOG_ERR, "Invalid (Firmware) Size!\n");
        HeapFree(heap, 0, raw);
        return FALSE;
    }

    bool found = false;
    if (size >= kRawHeaderSize) {
        // The header's length may claim more than the system handed over.
        size_t tableLength = readDword(raw + 4);
        // Clamping keeps the walk inside the bytes actually received.
        if (tableLength > size - kRawHeaderSize)
            tableLength = size - kRawHeaderSize;
        const BYTE* p = raw + kRawHeaderSize;
        const BYTE* end = p + tableLength;
        // Each structure has a formatted part whose length is in byte 1, followed by a string set
        // that ends with two zero bytes.
        while (p + 2 <= end && p[0] != kSmbiosEnd) {
            const BYTE* next = p + p[1];
            // A length below 4 cannot hold the type, length and handle fields. Such a structure,
            // or a formatted part that reaches the end, stops the walk.
            if (p[1] < 4 || next >= end)
                break;
            // Scans for the double zero that ends the string set; next then lands on the following
            // structure.
            while (next + 1 < end && !(next[0] == 0 && next[1] == 0))
                ++next;
            next += 2;
            if (next >= end)
                break;
            if (p[0] != kSmbiosNvram) {
                p = next;
                continue;
            }
            if (static_cast<size_t>(next - p) < kNvramEntrySize)
                break;
            DWORD anchor = readDword(p + 4);
            RW_LOG(LOG_WRN,
                   "SMBIOS - Type: %02X, Length: %02X, Handle: %04X, Anchor: %c%c%c%c, Checksum: %02X, Length: %08X, "
                   "Version: %d.%d, Address: %08X, Reserved: %08X\n",
                   p[0], p[1], p[2] | (p[3] << 8), p[4], p[5], p[6], p[7], p[8], readDword(p + 9), p[13], p[14],
                   readDword(p + 15), readDword(p + 19));
            // The anchor is the DWORD at offset 4 and the address the DWORD at offset 15. Whether
            // or not the anchor matches, only the first type-240 structure is ever examined.
            if (anchor == kNvramAnchor) {
                *address = readDword(p + 15);
                found = true;
            } else {
                RW_LOG(LOG_ERR, "Invalid (SMBIOS) Signature!\n");
            }
            break;
        }
    }
    HeapFree(heap, 0, raw);
    return found ? TRUE : FALSE;
}

BOOL CRomwrightCfg::Acquire(DWORD* address)
{
    const char* rwFn = "CRomwrightCfg::Acquire";
    // Without a cell there is nothing to read; *address stays unchanged.
    if (!m_cell || !address) {
        RW_LOG(LOG_ERR, "Invalid (Config) Data!\n");
        return FALSE;
    }
    *address = *m_cell;
    return TRUE;
}

BOOL CRomwrightCfg::Assign(DWORD address)
{
    const char* rwFn = "CRomwrightCfg::Assign";
    // The cell is written before Save, so the in-memory address changes even when saving fails.
    if (!m_cell) {
        RW_LOG(LOG_ERR, "Invalid (Config) Data!\n");
        return FALSE;
    }
    *m_cell = address;
    if (!Save(m_cell)) {
        RW_LOG(LOG_ERR, "Save (Config) Failed!\n");
        return FALSE;
    }
    return TRUE;
}
