/*
 * Implements the manager behind every export. Each public method logs, calls Initialize, checks
 * the caller's pointers with CallerWritable or CallerReadable, and obtains a PLATFORMINFO through
 * queryRecord. That record comes either from a private copy of a caller's image or from the ROM
 * through CQuarrystepMgr. Results go back through CallerWrite, and a code is left in m_lastError.
 * Initialize runs the embedded installer once and creates the cell, the configuration and the
 * driver manager, which later queries share. An internal query first tries the stored NVRAM
 * address, then 0, and saves an address that changed.
 */
#include "RomwrightMgr.h"

#include "CallerMemory.h"
#include "DebugLog.h"
#include "DriverInstaller.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

// Model and platform names are returned as pointers into these process-wide buffers, so each later
// call overwrites what an earlier caller got.
char gModelName[32] = {};
char gPlatformName[32] = {};
// Holds the last text handed out; it reads "Unknown error" until a valid code is looked up.
char gErrorText[260] = "Unknown error";

namespace {

// Indexed by the absolute value of the error code, from 0 to 9.
const char* const kErrorTexts[] = {
    "Success",
    "Cannot access physical memory",
    "Platform is not supported",
    "ROM type is not supported",
    "Cannot find NVRAM in ROM",
    "Not enough memory to store NVRAM",
    "Cannot read NVRAM to buffer",
    "Cannot find customer block in ROM",
    "Not enough memory to store Customer block",
    "Cannot read customer block to buffer",
};

// The NVRAM payload that sits behind the 16-byte header; every UUID transfer moves exactly this
// many bytes.
const DWORD kNvramDataSize = 256;
// Also the initial value of m_lastError, until an operation sets a code.
const DWORD kDwordFailure = 255;

// Copies at most MAX characters of SRC and a terminating zero.
void copyText(char* out, const char* src, size_t max)
{
    // OUT must hold MAX + 1 bytes. Copying stops at the first zero in SRC.
    size_t n = 0;
    while (n < max && src[n])
        ++n;
    memcpy(out, src, n);
    out[n] = '\0';
}


bool imageGiven(const void* image, DWORD size)
{
    return image != nullptr && size != 0;
}

// An image is used only with both pointer and size; then it must be readable.
bool imageUsable(const void* image, DWORD size)
{
    // Without an image the ROM path is used, so that case counts as usable.
    return !imageGiven(image, size) || CallerReadable(image, size);
}

// Our own copy of a caller's image: the search and the parsing never read the
// caller's memory, which another of its threads may free meanwhile.
class ImageCopy {
public:
    // A copy that was never taken has data() null and size() 0, which Query treats as "no image"
    // and which sends it to the ROM path.
    ImageCopy() = default;
    ~ImageCopy()
    {
        if (m_data)
            HeapFree(GetProcessHeap(), 0, m_data);
    }
    ImageCopy(const ImageCopy&) = delete;
    ImageCopy& operator=(const ImageCopy&) = delete;

    // Nothing to copy without an image; false when it could not be copied whole.
    bool take(const void* image, DWORD size)
    {
        // Returning true here, with nothing copied, is what routes a call without an image to the
        // ROM.
        if (!imageGiven(image, size))
            return true;
        m_data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
        // A buffer allocated before a failed read stays in m_data and is freed by the destructor.
        if (!m_data || !CallerRead(m_data, image, size))
            return false;
        m_size = size;
        return true;
    }
    const BYTE* data() const { return m_data; }
    DWORD size() const { return m_size; }

private:
    BYTE* m_data = nullptr;
    DWORD m_size = 0;
};

// Dumps LENGTH bytes of the caller's buffer from a copy, when the log is on.
void dumpCaller(const void* buffer, size_t length)
{
    // The dump is written only when the copy of the caller's buffer succeeds.
    if (!DebugLogEnabled() || !buffer || length == 0)
        return;
    BYTE* copy = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, length));
    if (!copy)
        return;
    if (CallerRead(copy, buffer, length))
        DebugDumpHex(copy, length);
    HeapFree(GetProcessHeap(), 0, copy);
}

} // namespace

// Nothing is allocated here; all parts are made on the first Initialize.
CRomwrightMgr::CRomwrightMgr(HMODULE module, const wchar_t* keyPath)
    : m_hModule(module), m_initialized(0), m_lastError(kDwordFailure), m_cfg(nullptr), m_driverMgr(nullptr),
      m_cell(nullptr), m_keyPath(keyPath)
{
}

CRomwrightMgr::~CRomwrightMgr()
{
    Uninitialize();
}

// The configuration is deleted before the cell it points to. Resetting m_initialized makes the
// next call initialize again, which also runs the installer again.
void CRomwrightMgr::Uninitialize()
{
    delete m_driverMgr;
    m_driverMgr = nullptr;
    delete m_cfg;
    m_cfg = nullptr;
    delete m_cell;
    m_cell = nullptr;
    m_initialized = 0;
}

// Every call returns 1. After the first call it returns at once. The parts created here may still
// be null, and haveData reports that per operation.
DWORD CRomwrightMgr::Initialize()
{
    const char* rwFn = "CRomwrightMgr::Initialize";
    if (m_initialized)
        return 1;
    // A failed driver update is only logged, and the rest of initialization still goes ahead.
    if (!Update())
        RW_LOG(LOG_ERR, "Update (DRV) Failed!\n");
    // A missing part is reported by every operation as "Invalid Data!".
    m_cell = new (std::nothrow) DWORD(0);
    if (m_cell)
        m_cfg = new (std::nothrow) CRomwrightCfg(m_cell, m_keyPath);
    if (m_cfg)
        m_cfg->Load(m_cell);
    m_driverMgr = new (std::nothrow) CQuarrystepMgr();
    // The flag is set even when allocations failed, so nothing is retried until Uninitialize.
    m_initialized = 1;
    return 1;
}

BOOL CRomwrightMgr::Update()
{
    const char* rwFn = "CRomwrightMgr::Update";
    if (!m_hModule) {
        RW_LOG(LOG_ERR, "Invalid (Module) Handle!\n");
        return FALSE;
    }
    RW_LOG(LOG_INF, "Launch Application (\"%s\", \"%s\")\n", "Tollbridge64.exe", "/install");
    if (Launch(L"/install")) {
        RW_LOG(LOG_WRN, "Update SDK API Helper Driver!\n");
        return TRUE;
    }
    RW_LOG(LOG_ERR, "Launch Application (\"%s\", \"%s\") Failed!\n", "Tollbridge64.exe", "/install");
    return FALSE;
}

// Extracts the installer resource into a fresh folder under the temp path, runs it with ARGUMENTS
// and waits for it, then removes the folder. The folder name is "ROMWRIGHT_PID" followed by eight
// hex digits; for example, process 0x1A4 gives ROMWRIGHT_PID000001A4.
BOOL CRomwrightMgr::Launch(const wchar_t* arguments)
{
    const char* rwFn = "CRomwrightMgr::Launch";
    HRSRC resource = FindResourceW(m_hModule, MAKEINTRESOURCEW(kInstallerResourceId), kInstallerResourceType);
    DWORD size = resource ? SizeofResource(m_hModule, resource) : 0;
    HGLOBAL loaded = resource ? LoadResource(m_hModule, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;

    wchar_t temp[MAX_PATH + 1] = {};
    // A return above MAX_PATH means the buffer was too small, and 0 means the call failed; the
    // check below refuses both.
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    wchar_t base[64];
    // _snwprintf does not terminate the string when the text fills all 63 characters, so the last
    // slot is zeroed by hand.
    _snwprintf(base, 63, L"%s_PID%08X", L"ROMWRIGHT", static_cast<unsigned>(GetCurrentProcessId()));
    base[63] = L'\0';
    if (!bytes || size == 0) {
        RW_LOG(LOG_ERR, "Unzip Resource(%s) Failed!\n", ToUtf8(base).c_str());
        return FALSE;
    }
    std::wstring folder;
    // A fresh folder of our own each time: an existing one may be planted.
    if (n == 0 || n > MAX_PATH || !CreatePrivateFolder(temp, base, &folder)) {
        RW_LOG(LOG_ERR, "Create Directory(%s) Failed!\n", ToUtf8((std::wstring(temp) + base).c_str()).c_str());
        return FALSE;
    }
    std::string folderText = ToUtf8(folder.c_str());
    RW_LOG(LOG_INF, "Create & Remove (%s) Directory!\n", folderText.c_str());

    std::wstring program = folder + L"\\" + kInstallerFileName;
    if (!WriteNewFile(program, bytes, size)) {
        RW_LOG(LOG_ERR, "Unzip Resource(%s) Failed!\n", folderText.c_str());
        DeleteDirectoryTree(folder.c_str());
        return FALSE;
    }
    // The installer's result is returned even when removing the folder fails.
    BOOL result = LaunchAndWait(program.c_str(), arguments);
    if (!DeleteDirectoryTree(folder.c_str()))
        RW_LOG(LOG_ERR, "Remove Directory(%s) Failed!\n", folderText.c_str());
    return result;
}

// With an image, the record comes only from a search of that image, and the stored address is
// neither read nor changed. Without one, the driver reads the ROM.
BOOL CRomwrightMgr::Query(PLATFORMINFO* record, CRomwrightCfg* cfg, CQuarrystepMgr* driver, const void* image,
                          DWORD size)
{
    const char* rwFn = "CRomwrightMgr::Query";
    RW_LOG(LOG_INF, "Query (External) BIOS Data\n");
    if (imageGiven(image, size)) {
        if (!driver->Search(record, image, size)) {
            RW_LOG(LOG_ERR, "Search (External) Failed!\n");
            return FALSE;
        }
        DebugTrace(LOG_WRN, rwFn, __FILE__, __LINE__,
                   "Platform (External) - Total: %X, Block: %X, Bios: %X, Count: %X, Address: %X, Offset: %X, "
                   "Header: %X\n",
                   record->Total, record->Block, record->BIOS, record->Count, record->Address, record->Offset,
                   record->Header);
        return TRUE;
    }
    RW_LOG(LOG_INF, "Query (Internal) BIOS Data\n");
    DWORD stored = 0;
    if (!cfg->Acquire(&stored)) {
        RW_LOG(LOG_ERR, "Acquire (Config) Failed!\n");
        return FALSE;
    }
    // A stored address of 0 is not tried first. A failure at the stored address falls back to a
    // query at address 0.
    if (!(stored != 0 && driver->Query(record, stored)) && !driver->Query(record, 0)) {
        RW_LOG(LOG_ERR, "Query (Platform) Failed!\n");
        return FALSE;
    }
    // The header's address is Address plus Offset; for example, 0xFF000000 plus 0x1000 gives
    // 0xFF001000. It is saved only when it differs from the stored one, and a failed save is only
    // logged.
    DWORD found = record->Address + record->Offset;
    if (found != stored && !cfg->Assign(found))
        RW_LOG(LOG_ERR, "Assign (Config) Failed!\n");
    return TRUE;
}

// Sets error code 1 when Initialize could not create the configuration or the driver manager.
bool CRomwrightMgr::haveData()
{
    const char* rwFn = "CRomwrightMgr::Data";
    if (m_cfg && m_driverMgr)
        return true;
    m_lastError = 1;
    RW_LOG(LOG_ERR, "Invalid Data!\n");
    return false;
}

// A failed copy of the image gives error 5 and a failed query gives error 4, so the caller can
// tell bad input from a missing NVRAM.
bool CRomwrightMgr::queryRecord(PLATFORMINFO* record, const void* image, DWORD size)
{
    const char* rwFn = "CRomwrightMgr::Query";
    ImageCopy copy;
    if (!copy.take(image, size)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        return false;
    }
    if (Query(record, m_cfg, m_driverMgr, copy.data(), copy.size()))
        return true;
    m_lastError = 4;
    RW_LOG(LOG_ERR, "Query Failed!\n");
    return false;
}

// On success m_lastError is 0, yet the result is null when the record's model is empty.
char* CRomwrightMgr::HwModelName(const void* image, DWORD size)
{
    const char* rwFn = "CRomwrightMgr::HwModelName";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "BIOS: %p, Size: %X\n", image, size);
    Initialize();
    char* result = nullptr;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    if (!imageUsable(image, size)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, image, size)) {
        // At most 31 characters are copied, which leaves room for the terminating zero in the
        // 32-byte buffer.
        copyText(gModelName, record.Model, sizeof gModelName - 1);
        if (gModelName[0])
            result = gModelName;
        RW_LOG(LOG_WRN, "Model: %s\n", gModelName);
        m_lastError = 0;
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

char* CRomwrightMgr::PlatformName()
{
    const char* rwFn = "CRomwrightMgr::PlatformName";
    RW_LOG(LOG_INF, "[+]\n");
    Initialize();
    char* result = nullptr;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    if (haveData() && queryRecord(&record, nullptr, 0)) {
        copyText(gPlatformName, record.Platform, sizeof gPlatformName - 1);
        if (gPlatformName[0])
            result = gPlatformName;
        RW_LOG(LOG_WRN, "Platform: %s\n", gPlatformName);
        m_lastError = 0;
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

BOOL CRomwrightMgr::GetMEOEMTag(DWORD* support, void* tag, size_t length)
{
    const char* rwFn = "CRomwrightMgr::GetMEOEMTag";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Support: %p, Data: %p, Length: %zX\n", static_cast<void*>(support), tag, length);
    Initialize();
    BOOL result = FALSE;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    if (!support || !tag || length == 0 || !CallerWritable(support, sizeof *support) ||
        !CallerWritable(tag, length)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, nullptr, 0)) {
        // Support is reported as 1 when the tag's first byte is non-zero.
        DWORD supported = record.MeOemTag[0] != 0 ? 1 : 0;
        if (!CallerWrite(support, &supported, sizeof supported) ||
            !CallerWrite(tag, record.MeOemTag, length < sizeof record.MeOemTag ? length : sizeof record.MeOemTag)) {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        } else {
            // The dump covers all LENGTH bytes, including any the copy did not write.
            dumpCaller(tag, length);
            RW_LOG(LOG_WRN, "ME OEM Tag Support: %X\n", supported);
            m_lastError = 0;
            result = TRUE;
        }
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

BOOL CRomwrightMgr::BiosVersion(const void* image, DWORD size, char* version)
{
    const char* rwFn = "CRomwrightMgr::BiosVersion";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "BIOS: %p, Size: %X, Version: %p\n", image, size, static_cast<void*>(version));
    Initialize();
    BOOL result = FALSE;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    // The caller's buffer must be writable for 32 bytes: a version of up to 31 characters plus its
    // zero.
    if (!version || !CallerWritable(version, 32) || !imageUsable(image, size)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, image, size)) {
        char text[32] = {};
        copyText(text, record.Version, 31);
        if (!CallerWrite(version, text, strlen(text) + 1)) {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        } else {
            RW_LOG(LOG_WRN, "BIOS Version: %s\n", text);
            m_lastError = 0;
            result = TRUE;
        }
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

BOOL CRomwrightMgr::PlatformInformation(void* out, DWORD recordSize, const void* image, DWORD imageSize)
{
    const char* rwFn = "CRomwrightMgr::PlatformInformation";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Data: %p / %u, BIOS: %p / %u\n", out, recordSize, image, imageSize);
    Initialize();
    BOOL result = FALSE;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    // A caller's structure smaller than PLATFORMINFO receives only its leading COPIED bytes.
    DWORD copied = recordSize < sizeof record ? recordSize : static_cast<DWORD>(sizeof record);
    if (!out || recordSize == 0 || !CallerWritable(out, copied) || !imageUsable(image, imageSize)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (!haveData() || !queryRecord(&record, image, imageSize)) {
        // Reported by the step that failed.
    } else if (!CallerWrite(out, &record, copied)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else {
        const BYTE* t = record.MeOemTag;
        RW_LOG(LOG_WRN,
               "BIOS Information: Total = %X, Block = %X, BIOS = %X, Count = %X, Address = %X, Offset = %X, "
               "Header = %X, Manufacturer = %s, Platform = %s, Model = %s, Version = %s, Build Date / Time = %s / "
               "%s, OEM Tag = %02X %02X %02X %02X %02X %02X\n",
               record.Total, record.Block, record.BIOS, record.Count, record.Address, record.Offset, record.Header,
               record.Manufacturer, record.Platform, record.Model, record.Version, record.BuildDate,
               record.BuildTime, t[0], t[1], t[2], t[3], t[4], t[5]);
        m_lastError = 0;
        result = TRUE;
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

BOOL CRomwrightMgr::ROMInformation(ROMINFO* info)
{
    const char* rwFn = "CRomwrightMgr::ROMInformation";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "ROM Information: %p\n", static_cast<void*>(info));
    Initialize();
    BOOL result = FALSE;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    if (!info || !CallerWritable(info, sizeof *info)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, nullptr, 0)) {
        ROMINFO rom = {};
        copyText(rom.Manufacturer, record.Manufacturer, sizeof rom.Manufacturer - 1);
        copyText(rom.Model, record.Model, sizeof rom.Model - 1);
        // The ROM size reported is the record's Total.
        rom.Size = record.Total;
        if (!CallerWrite(info, &rom, sizeof rom)) {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        } else {
            RW_LOG(LOG_WRN, "ROM Manufacturer: %s, Model: %s, Size: %X\n", rom.Manufacturer, rom.Model, rom.Size);
            m_lastError = 0;
            result = TRUE;
        }
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

// Direction 0 copies the NVRAM bytes from the record into DATA. Direction 1 copies DATA into the
// caller's own image. Any other direction is refused with "Invalid Command!". The access checks
// follow the direction: the image must be writable only for 1, and DATA only for 0.
BOOL CRomwrightMgr::RwBufferUuid(void* image, DWORD size, void* data, DWORD direction)
{
    const char* rwFn = "CRomwrightMgr::RwBufferUuid";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "BIOS: %p, Size: %X, UUID: %p, RW: %X\n", image, size, data, direction);
    Initialize();
    BOOL result = FALSE;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    bool imageOk = direction == 1 ? CallerWritable(image, size) : CallerReadable(image, size);
    bool dataOk = direction == 0 ? CallerWritable(data, kNvramDataSize) : CallerReadable(data, kNvramDataSize);
    // Bad parameters give code 8 here, while the other operations use 5.
    if (!image || size == 0 || !data || !imageOk || !dataOk) {
        m_lastError = 8;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, image, size)) {
        // The record holds the 256 bytes behind the header of our copy.
        BYTE* nvram = static_cast<BYTE*>(image) + record.Offset + kNvramHeaderSize;
        BYTE dump[kNvramDataSize] = {};
        bool copied = false;
        if (direction == 0) {
            memcpy(dump, record.Nvram, kNvramDataSize);
            copied = CallerWrite(data, dump, kNvramDataSize);
        } else if (direction == 1) {
            // The record was parsed from a byte-for-byte copy, so Offset also locates the header
            // in the caller's image. For example, an Offset of 0x2000 puts the payload at image +
            // 0x2010. DATA is read into dump first, so the image is written only when that read
            // succeeds.
            copied = CallerRead(dump, data, kNvramDataSize) && CallerWrite(nvram, dump, kNvramDataSize);
        } else {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Command!\n");
            CallerRead(dump, data, kNvramDataSize);
        }
        // An unknown direction keeps code 5 and FALSE. Only directions 0 and 1 can end with code
        // 8.
        if (direction <= 1 && !copied) {
            m_lastError = 8;
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        }
        RW_LOG(LOG_WRN, "NVRAM UUID (%X):\n", kNvramDataSize);
        // The dump is logged on every path here, failed copies included.
        DebugDumpHex(dump, kNvramDataSize);
        if (copied) {
            m_lastError = 0;
            result = TRUE;
        }
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

DWORD CRomwrightMgr::RwRomUuid(void* data, DWORD direction)
{
    const char* rwFn = "CRomwrightMgr::RwRomUuid";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "UUID: %p, RW: %X\n", data, direction);
    Initialize();
    DWORD result = kDwordFailure;
    PLATFORMINFO record;
    ResetPlatformInfo(&record);
    bool dataOk = direction == 0 ? CallerWritable(data, kNvramDataSize) : CallerReadable(data, kNvramDataSize);
    if (!data || !dataOk) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&record, nullptr, 0)) {
        if (direction == 0) {
            if (CallerWrite(data, record.Nvram, kNvramDataSize)) {
                // Success sets the return value and the last error together, both to 0.
                m_lastError = result = 0;
            } else {
                m_lastError = 5;
                RW_LOG(LOG_ERR, "Invalid Parameters!\n");
            }
        } else if (direction == 1) {
            m_lastError = result = 2;
        } else {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Command!\n");
        }
        RW_LOG(LOG_WRN, "NVRAM UUID (%X):\n", kNvramDataSize);
        // Reads the caller's buffer back for the log, so the dump shows what it holds after the
        // call.
        dumpCaller(data, kNvramDataSize);
    }
    ResetPlatformInfo(&record);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

// Dispatches on whether an image was given. With an image, TRUE maps to 0 and FALSE to 6, and that
// result replaces the error code set inside. Without one, RwRomUuid's own result and error code
// stand.
DWORD CRomwrightMgr::RwNvram(void* data, DWORD direction, void* image, DWORD size)
{
    const char* rwFn = "CRomwrightMgr::RwNvram";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "NVRAM: %p, RW: %X, BIOS: %p, Size: %X\n", data, direction, image, size);
    Initialize();
    DWORD result = kDwordFailure;
    if (!data) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData()) {
        if (imageGiven(image, size)) {
            result = RwBufferUuid(image, size, data, direction) ? 0 : 6;
            m_lastError = result;
        } else {
            result = RwRomUuid(data, direction);
        }
    }
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

DWORD CRomwrightMgr::RwCustomerBlock(void* buffer, DWORD direction, const void* image, DWORD size)
{
    const char* rwFn = "CRomwrightMgr::RwCustomerBlock";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Buffer: %p, RW: %X, BIOS: %p, Size: %X\n", buffer, direction, image, size);
    Initialize();
    m_lastError = 2;
    RW_LOG(LOG_INF, "[-]\n");
    return 2;
}

// *BUFFER must hold a non-null pointer on entry. Request fills the driver's cache, and the pointer
// is then replaced by the cache view. The cache size is returned, or 0 on any failure.
DWORD CRomwrightMgr::ReadBios(void** buffer)
{
    const char* rwFn = "CRomwrightMgr::ReadBios";
    RW_LOG(LOG_INF, "[+]\n");
    void* current = nullptr;
    bool pointerOk = buffer && CallerWritable(buffer, sizeof *buffer) && CallerRead(&current, buffer, sizeof current);
    RW_LOG(LOG_INF, "Buffer: %p\n", current);
    Initialize();
    DWORD result = 0;
    if (!pointerOk || !current) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData()) {
        void* view = nullptr;
        if (!m_driverMgr->Request()) {
            m_lastError = 6;
            RW_LOG(LOG_ERR, "Request Failed!\n");
        } else if (view = m_driverMgr->Cache().View(), !CallerWrite(buffer, &view, sizeof view)) {
            m_lastError = 5;
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        } else {
            result = m_driverMgr->Cache().Size();
            m_lastError = 0;
        }
    }
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

DWORD CRomwrightMgr::EraseBios()
{
    const char* rwFn = "CRomwrightMgr::EraseBios";
    RW_LOG(LOG_INF, "[+]\n");
    Initialize();
    m_lastError = 2;
    RW_LOG(LOG_INF, "[-]\n");
    return 2;
}

DWORD CRomwrightMgr::ProgramBios(const void* image, DWORD size)
{
    const char* rwFn = "CRomwrightMgr::ProgramBios";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "BIOS: %p, Size: %X\n", image, size);
    Initialize();
    DWORD result = kDwordFailure;
    PLATFORMINFO imageRecord;
    PLATFORMINFO romRecord;
    ResetPlatformInfo(&imageRecord);
    ResetPlatformInfo(&romRecord);
    if (!image || size == 0 || !CallerReadable(image, size)) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (haveData() && queryRecord(&imageRecord, image, size) && queryRecord(&romRecord, nullptr, 0)) {
        // The image size must equal both records' Total; for example, a 0x1000000-byte image
        // passes only when both records report 0x1000000. The ROM's model must then occur within
        // the image's model, or the call fails with code 3.
        if (size != imageRecord.Total || size != romRecord.Total) {
            m_lastError = 3;
            RW_LOG(LOG_ERR, "Invalid (Size: %X / %X / %X) Data!\n", size, imageRecord.Total, romRecord.Total);
        } else if (strstr(imageRecord.Model, romRecord.Model)) {
            // The flash is never written.
            m_lastError = result = 2;
        } else {
            m_lastError = 3;
            RW_LOG(LOG_ERR, "Invalid (Model: %s / %s) Data!\n", imageRecord.Model, romRecord.Model);
        }
    }
    ResetPlatformInfo(&imageRecord);
    ResetPlatformInfo(&romRecord);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

DWORD CRomwrightMgr::RegisterMsgFunc(void* callback, void* context)
{
    const char* rwFn = "CRomwrightMgr::RegisterMsgFunc";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Callback: %p, Context: %p\n", callback, context);
    Initialize();
    if (!callback) {
        m_lastError = 5;
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else {
        m_lastError = 2;
    }
    RW_LOG(LOG_INF, "[-]\n");
    return 0;
}

void CRomwrightMgr::UnRegisterMsgFunc(DWORD index)
{
    const char* rwFn = "CRomwrightMgr::UnRegisterMsgFunc";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Index: %X\n", index);
    Initialize();
    m_lastError = 2;
    RW_LOG(LOG_INF, "[-]\n");
}

const char* CRomwrightMgr::GetErrorCode(int code)
{
    const char* rwFn = "CRomwrightMgr::GetErrorCode";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Code: %X\n", static_cast<unsigned>(code));
    Initialize();
    const char* result = nullptr;
    // Widened first: the absolute value of INT_MIN does not fit an int.
    long long magnitude = llabs(static_cast<long long>(code));
    // Negative and positive codes share a text: -4 and 4 both give "Cannot find NVRAM in ROM". A
    // code of 10 or more returns null and leaves gErrorText and m_lastError unchanged.
    if (magnitude <= 9) {
        copyText(gErrorText, kErrorTexts[magnitude], sizeof gErrorText - 1);
        result = gErrorText;
        m_lastError = 0;
    }
    RW_LOG(LOG_INF, "Error Code - %X: %s\n", static_cast<unsigned>(code), gErrorText);
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}

BOOL CRomwrightMgr::GetVersion(wchar_t* buffer, size_t length)
{
    const char* rwFn = "CRomwrightMgr::GetVersion";
    RW_LOG(LOG_INF, "[+]\n");
    RW_LOG(LOG_INF, "Version: %p, Length: %zX\n", static_cast<void*>(buffer), length);
    Initialize();
    BOOL result = FALSE;
    wchar_t version[MAX_PATH] = {};
    // The length limit keeps the byte count computed in the writability check from overflowing.
    if (!buffer || length == 0 || length > SIZE_MAX / sizeof(wchar_t) ||
        !CallerWritable(buffer, length * sizeof(wchar_t))) {
        RW_LOG(LOG_ERR, "Invalid Parameters!\n");
    } else if (!GetModuleFileVersion(version, m_hModule)) {
        RW_LOG(LOG_ERR, "Get Version Failed!\n");
    } else {
        size_t n = wcslen(version);
        if (n > length - 1)
            n = length - 1;
        version[n] = L'\0';
        if (!CallerWrite(buffer, version, (n + 1) * sizeof(wchar_t))) {
            RW_LOG(LOG_ERR, "Invalid Parameters!\n");
        } else {
            RW_LOG(LOG_WRN, "SDK Version: %s\n", ToUtf8(version).c_str());
            m_lastError = 0;
            result = TRUE;
        }
    }
    RW_LOG(LOG_INF, "[-]\n");
    return result;
}
