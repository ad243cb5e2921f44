/*
 * Plays the helper driver behind IDriverPort for a machine without it. The interface list names
 * one fixed path, and only when present is set and the helper GUID is asked for. Open hands back
 * this object's address as the handle, and Control accepts only that handle; it answers a size
 * query or copies part of rom, placed so that its last byte sits just below 4 GB. Counters and
 * readAddresses record what callers did, while failReadAt, shortReadAt and queryBlock inject
 * faults and may be reloaded from settingsFile at each query. InstallSimulatedDevice registers the
 * shared SimulatedDevice and its SMBIOS table reader with the library.
 */
#include "QuarrystepDevice.h"

#include "HvnApiDrvMgr.h"
#include "SyntheticRom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

const wchar_t kInterfacePath[] = L"\\\\?\\ROOT#QUARRYSTEP#0000#{ef2a12ad-51ab-4b82-8dd5-91a6f460ebe6}";
const ULONGLONG kFourGb = 0x100000000ULL;

bool isHelperGuid(const GUID& guid)
{
    return memcmp(&guid, &GUID_DEVINTERFACE_DRIVER_HELPER, sizeof guid) == 0;
}

} // namespace

// bios may be computed from rom.size() because rom is declared before bios. m_block keeps the
// given block size so that loadSettings can restore it.
QuarrystepDevice::QuarrystepDevice(std::vector<BYTE> image, DWORD biosSize, DWORD block)
    : queryBlock(block), rom(std::move(image)), bios(biosSize ? biosSize : static_cast<DWORD>(rom.size())),
      m_block(block)
{
}

void QuarrystepDevice::loadSettings()
{
    // The faults and the block size go back to their defaults first, so a line removed from the
    // file stops taking effect; a missing file leaves the defaults.
    failReadAt = 0;
    shortReadAt = 0;
    queryBlock = m_block;
    FILE* f = _wfopen(settingsFile.c_str(), L"r");
    if (!f)
        return;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        const char* eq = strchr(line, '=');
        if (!eq)
            continue;
        std::string key(line, eq - line);
        // Values are hexadecimal. A key must match exactly, so "block = 1000" with a space is
        // ignored, and unknown keys are skipped.
        ULONGLONG value = strtoull(eq + 1, nullptr, 16);
        if (key == "failReadAt")
            failReadAt = value;
        else if (key == "shortReadAt")
            shortReadAt = value;
        else if (key == "block")
            queryBlock = static_cast<DWORD>(value);
    }
    fclose(f);
}

HANDLE QuarrystepDevice::handleValue() const
{
    // The handle is this object's address: Control compares against it, and Close has nothing to
    // release.
    return reinterpret_cast<HANDLE>(const_cast<QuarrystepDevice*>(this));
}

bool QuarrystepDevice::InterfaceListSize(const GUID& guid, ULONG* length)
{
    // The list is double-zero terminated; an empty one is a single zero.
    *length = (present && isHelperGuid(guid)) ? static_cast<ULONG>(wcslen(kInterfacePath) + 2) : 1;
    return true;
}

bool QuarrystepDevice::InterfaceList(const GUID& guid, wchar_t* list, ULONG length)
{
    ULONG need = 0;
    InterfaceListSize(guid, &need);
    if (length < need)
        return false;
    // Zeroing the whole buffer supplies both terminators after the copied path.
    memset(list, 0, length * sizeof(wchar_t));
    if (need > 1)
        wcscpy(list, kInterfacePath);
    return true;
}

HANDLE QuarrystepDevice::Open(const wchar_t* path)
{
    // The path must match exactly, case included.
    if (!present || wcscmp(path, kInterfacePath) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    InterlockedIncrement(&opens);
    return handleValue();
}

BOOL QuarrystepDevice::Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                               DWORD* returned)
{
    if (device != handleValue()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Counts the calls in progress on every exit path; alone is true only for the call that raised
    // the count from 0 to 1.
    struct InFlight {
        LONG& count;
        bool alone;
        explicit InFlight(LONG& c) : count(c), alone(InterlockedIncrement(&c) == 1) {}
        ~InFlight() { InterlockedDecrement(&count); }
    } inFlight(m_inFlight);
    if (!inFlight.alone) {
        InterlockedIncrement(&overlaps);
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // The request and the reply share one buffer of one size, at least as large as an INSYDECONFIG
    // header.
    if (!in || !out || in != out || inSize < sizeof(INSYDECONFIG) || outSize != inSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    INSYDECONFIG* config = static_cast<INSYDECONFIG*>(out);
    if (config->headerSize != kInsydeHeaderSize || config->signature != kInsydeSignature) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD total = static_cast<DWORD>(rom.size());
    if (code == IOCTL_DRV_INSYDE_QUERY) {
        // Settings are reread only on a size query, so fault changes in the file apply to the
        // reads after the next query.
        if (!settingsFile.empty())
            loadSettings();
        config->total = total;
        config->block = queryBlock;
        config->bios = bios;
        config->reserved = 0;
        *returned = sizeof(INSYDECONFIG);
        return TRUE;
    }
    if (code != IOCTL_DRV_INSYDE_READ) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    InterlockedIncrement(&reads);
    // The callback runs before address and length are read from the buffer, so any changes it
    // makes there decide the read.
    if (onRead)
        onRead();
    // For the 16 MB simulated ROM, start is 0xFF000000, and a read of 0x1000 bytes at 0xFFFFF000
    // ends exactly at 4 GB. The address is recorded even when the read is refused below.
    ULONGLONG start = kFourGb - total;
    ULONGLONG address = config->address;
    ULONGLONG length = config->length;
    readAddresses.push_back(address);
    if (address < start || address > kFourGb || length > kFourGb - address ||
        length > outSize - kInsydeDataOffset) {
        InterlockedIncrement(&refusedReads);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A fault address of zero means off. Otherwise a read fails when that address falls within
    // [address, address + length).
    if (failReadAt && failReadAt >= address && failReadAt < address + length) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    // Only the bytes before the address are delivered: at 0xFF000000 with length 0x1000 and
    // shortReadAt 0xFF000100, 0x100 bytes are copied.
    if (shortReadAt && shortReadAt >= address && shortReadAt < address + length)
        length = shortReadAt - address;
    memcpy(static_cast<BYTE*>(out) + kInsydeDataOffset, rom.data() + (address - start), static_cast<size_t>(length));
    // The reported length can exceed the copied bytes by extraDelivered, while returned counts
    // only what was copied.
    config->length = length + extraDelivered;
    *returned = static_cast<DWORD>(kInsydeDataOffset + length);
    return TRUE;
}

void QuarrystepDevice::Close(HANDLE) {}

QuarrystepDevice& SimulatedDevice()
{
    // Built once, on the first call: the 16 MB image with its header block, a BIOS region half the
    // ROM and the default block size.
    static QuarrystepDevice device(MakeImage(kSimulatedRomSize, kSimulatedHeaderOffset, NvramBlock()),
                                   kSimulatedRomSize / 2);
    return device;
}

UINT SimulatedFirmwareTable(void* buffer, DWORD size)
{
    // The type-240 entry points at the header block's physical address: 0x100000000 - 0x1000000 +
    // 0xC12340 = 0xFFC12340.
    static const std::vector<BYTE> table =
        MakeSmbiosTable({SmbiosEntry{0, std::vector<BYTE>(14, 0), {"Workhaven", "QMT10.05.01"}},
                         MakeNvramEntry(static_cast<DWORD>(kFourGb - kSimulatedRomSize + kSimulatedHeaderOffset))});
    // The needed size is returned whether or not the buffer takes the data, so a caller can ask
    // with a null buffer first.
    if (buffer && size >= table.size())
        memcpy(buffer, table.data(), table.size());
    return static_cast<UINT>(table.size());
}

void InstallSimulatedDevice(HMODULE module)
{
    if (module) {
        wchar_t path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
        std::wstring folder(path, n);
        // The settings file sits in the module's own folder.
        SimulatedDevice().settingsFile = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"Quarrystep.settings.txt";
    }
    SetDriverPort(&SimulatedDevice());
    SetFirmwareTableReader(SimulatedFirmwareTable);
}
