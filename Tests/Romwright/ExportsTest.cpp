/*
 * Calls the exported functions directly in the test process, with the library attached over a
 * QuarrystepDevice that serves a synthetic 16 MiB image with its header at 0xC12340. SetUp
 * installs the device and a simulated firmware table reader before RomwrightAttach, and TearDown
 * detaches before removing them. Each test therefore starts with a fresh manager, its own registry
 * key and a lock name unique to the process. Tests check return values with the manager's last
 * error, the ScratchLog text and the device's counters and hooks. They also cover unreadable or
 * vanishing caller memory and a named lock that is held or cannot be created.
 */
#include "DriverPort.h"
#include "QuarrystepDevice.h"
#include "Romwright64.h"
#include "RomwrightApi.h"
#include "RomwrightTestSupport.h"
#include "SyntheticRom.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using rw_test::ScratchLog;

namespace {

// The size of the simulated ROM and of the images built for it.
const DWORD k16Mb = 16 * 1024 * 1024;
// Header offset inside the 16 MiB image. Platform records and the NVRAM block, which starts 16
// bytes past it, are checked against this offset.
const DWORD kHeader = 0xC12340;

// The library attached in this process over a simulated device, with its own
// registry key and mutex name.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device copies a fresh synthetic image for each test, so NVRAM writes in one test
        // cannot leak into the next.
        m_device.reset(new QuarrystepDevice(MakeImage(k16Mb, kHeader, NvramBlock()), k16Mb / 2));
        SetDriverPort(m_device.get());
        SetFirmwareTableReader(SimulatedFirmwareTable);
        m_key = rw_test::uniqueKeyPath(L"Exports");
        // A Local name tied to the process id keeps parallel test processes apart and away from
        // the Global name that DllTest uses.
        m_lock = L"Local\\RomwrightTestLock_" + std::to_wstring(GetCurrentProcessId());
        // The device port and the firmware reader are set first, so the library is never attached
        // without them.
        RomwrightAttach(GetModuleHandleW(nullptr), m_key.c_str(), m_lock.c_str());
    }
    void TearDown() override
    {
        RomwrightDetach(false);
        SetDriverPort(nullptr);
        SetFirmwareTableReader(nullptr);
        // Removes the registry key that ReadsTheSimulatedRom expects the library to fill.
        rw_test::deleteKeyPath(m_key);
    }
    // Reads through gRomwrightMgr, so it is usable only while the library is attached.
    DWORD lastError() const { return gRomwrightMgr->LastError(); }

    std::unique_ptr<QuarrystepDevice> m_device;
    std::wstring m_key;
    std::wstring m_lock;
};

} // namespace

TEST_F(ExportsTest, ErrorTexts)
{
    ScratchLog log;
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "Success"},
        {-2, "Platform is not supported"},
        {4, "Cannot find NVRAM in ROM"},
        {-9, "Cannot read customer block to buffer"},
        {10, nullptr},
        {-10, nullptr},
        {INT_MIN, nullptr},
        {INT_MAX, nullptr},
    };
    for (const Case& c : cases) {
        // 4 and -4 are both expected to give the NVRAM text, and -2 and -9 to give their texts.
        // 10, -10, INT_MIN and INT_MAX must give null.
        const char* text = Romwright_GetErrorCode(c.code);
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.code;
        } else {
            EXPECT_EQ(text, nullptr) << c.code;
        }
    }
    // The log shows the code in hex, so 10 appears as "A" next to the text of the last known code,
    // -9.
    EXPECT_TRUE(log.has("Error Code - A: Cannot read customer block to buffer\r\n")) << "an unknown code shows the last text";
}

TEST_F(ExportsTest, ReadsTheSimulatedRom)
{
    EXPECT_STREQ(Romwright_HwModelName(nullptr, 0), "QM-T10X");
    EXPECT_STREQ(Romwright_PlatformName(), "Insyde IHISI Platform");
    char version[32];
    // Filling with 'x' makes a missing terminator fail the string comparison.
    memset(version, 'x', sizeof version);
    ASSERT_TRUE(Romwright_BiosVersion(nullptr, 0, version));
    EXPECT_STREQ(version, "QMT10.05.01");

    ROMINFO rom;
    // The 0x77 filler shows any field the call did not write.
    memset(&rom, 0x77, sizeof rom);
    ASSERT_TRUE(Romwright_ROM_Information(&rom));
    EXPECT_STREQ(rom.Manufacturer, "Insyde IHISI Interface");
    EXPECT_STREQ(rom.Model, "QM-T10X");
    EXPECT_EQ(rom.Size, k16Mb);

    // Preset to 7 so that the expected 1 must come from the call.
    DWORD support = 7;
    BYTE tag[20];
    memset(tag, 0xAA, sizeof tag);
    ASSERT_TRUE(Romwright_Get_MEOEMTag(&support, tag, sizeof tag));
    EXPECT_EQ(support, 1u);
    EXPECT_STREQ(reinterpret_cast<char*>(tag), "QMOEM-2026");
    EXPECT_EQ(tag[16], 0xAA) << "at most 16 bytes";

    PLATFORMINFO info;
    ASSERT_TRUE(Romwright_PlatformInformation(&info, sizeof info, nullptr, 0));
    EXPECT_EQ(info.Address, 0xFF000000u);
    EXPECT_EQ(info.Offset, kHeader);
    EXPECT_STREQ(info.BuildTime, "12:00:00");
    BYTE partial[12];
    memset(partial, 0x55, sizeof partial);
    // A size of 8 must copy only the first 8 bytes of the record and leave byte 8 at its 0x55
    // filler.
    ASSERT_TRUE(Romwright_PlatformInformation(partial, 8, nullptr, 0));
    EXPECT_EQ(memcmp(partial, &info, 8), 0);
    EXPECT_EQ(partial[8], 0x55);

    BYTE nvram[256];
    // Direction 0 reads the 256-byte NVRAM block that starts 16 bytes past the header. The NVRAM
    // export with no image must return the same bytes.
    EXPECT_EQ(Romwright_RW_ROM_UUID(nvram, 0), 0u);
    EXPECT_EQ(memcmp(nvram, m_device->rom.data() + kHeader + 16, 256), 0);
    BYTE viaNvram[256] = {};
    EXPECT_EQ(Romwright_RW_NVRAM(viaNvram, 0, nullptr, 0), 0u);
    EXPECT_EQ(memcmp(viaNvram, nvram, 256), 0);

    DWORD stored = 0;
    EXPECT_TRUE(rw_test::readAddress(m_key, &stored));
    // The stored value is the ROM base plus the header offset, here 0xFF000000 + 0xC12340 =
    // 0xFFC12340.
    EXPECT_EQ(stored, 0xFF000000u + kHeader);
}

TEST_F(ExportsTest, WholeRomImage)
{
    void* image = nullptr;
    EXPECT_EQ(Romwright_Read_BIOS(nullptr), 0u);
    // Both a null pointer and a null pointee fail, and the manager's last error becomes 5.
    EXPECT_EQ(Romwright_Read_BIOS(&image), 0u) << "the pointer's value must not be null";
    EXPECT_EQ(lastError(), 5u);
    // Any non-null pointee is accepted. A second read must hand back the same view address.
    image = &image;
    ASSERT_EQ(Romwright_Read_BIOS(&image), k16Mb);
    EXPECT_EQ(memcmp(image, m_device->rom.data(), k16Mb), 0);
    void* again = &again;
    EXPECT_EQ(Romwright_Read_BIOS(&again), k16Mb);
    EXPECT_EQ(again, image);

    // The image through the image-based exports: same facts, NVRAM written in the copy only.
    std::vector<BYTE> copy(static_cast<BYTE*>(image), static_cast<BYTE*>(image) + k16Mb);
    EXPECT_STREQ(Romwright_HwModelName(copy.data(), k16Mb), "QM-T10X");
    // The block's two magics lie inside the data: change a byte past them.
    BYTE data[256];
    ASSERT_TRUE(Romwright_RW_Buffer_UUID(copy.data(), k16Mb, data, 0));
    data[100] = 0x3C;
    // Direction 1 writes the changed data into the image at header + 16, so byte 100 of the block
    // changes in the copy.
    EXPECT_TRUE(Romwright_RW_Buffer_UUID(copy.data(), k16Mb, data, 1));
    EXPECT_EQ(copy[kHeader + 16 + 100], 0x3C);
    BYTE back[256] = {};
    EXPECT_EQ(Romwright_RW_NVRAM(back, 0, copy.data(), k16Mb), 0u);
    EXPECT_EQ(memcmp(back, data, sizeof back), 0);
    // The view still matches the device, so the write touched only the copy.
    EXPECT_EQ(static_cast<BYTE*>(image)[kHeader + 16 + 100], m_device->rom[kHeader + 16 + 100]);
}

TEST_F(ExportsTest, ResultsAndCodes)
{
    std::vector<BYTE> image = MakeImage(k16Mb, kHeader, NvramBlock());
    NvramBlock other;
    other.model = "ZZ-9";
    std::vector<BYTE> otherModel = MakeImage(k16Mb, kHeader, other);
    // Half the size with the header elsewhere. Programming it is expected to fail the same way as
    // another model.
    std::vector<BYTE> smaller = MakeImage(k16Mb / 2, 0x400000, NvramBlock());
    std::vector<BYTE> corrupt = MakeImage(0x10000, 0x8000, NvramBlock());
    // Zeroes one byte 20 past the header. The cases expect this to make the block unrecognisable.
    corrupt[0x8000 + 20] = 0;
    BYTE data[256];
    // The 0x11 filler lets the final loop prove that no case wrote into the buffer.
    memset(data, 0x11, sizeof data);
    const DWORD d = 16 * 1024 * 1024;
    struct Case {
        const char* name;
        std::function<DWORD()> call;
        DWORD result;
        DWORD code;
    } cases[] = {
        {"erase", [] { return Romwright_Erase_BIOS(); }, 2, 2},
        {"customer block", [&] { return Romwright_RW_CustomerBlock(data, 0, nullptr, 0); }, 2, 2},
        {"program, same device", [&] { return Romwright_Program_BIOS(image.data(), d); }, 2, 2},
        {"program, other model", [&] { return Romwright_Program_BIOS(otherModel.data(), d); }, 255, 3},
        {"program, other size", [&] { return Romwright_Program_BIOS(smaller.data(), d / 2); }, 255, 3},
        {"program, no image", [&] { return Romwright_Program_BIOS(nullptr, d); }, 255, 5},
        {"register", [&] { return Romwright_WinFlash_Register_MsgFunc(data, data); }, 0, 2},
        {"register nothing", [&] { return Romwright_WinFlash_Register_MsgFunc(nullptr, nullptr); }, 0, 5},
        {"unregister", [&] { Romwright_WinFlash_UnRegister_MsgFunc(3); return DWORD(0); }, 0, 2},
        {"ROM UUID write", [&] { return Romwright_RW_ROM_UUID(data, 1); }, 2, 2},
        {"ROM UUID bad direction", [&] { return Romwright_RW_ROM_UUID(data, 7); }, 255, 5},
        {"buffer UUID without data", [&] { return DWORD(Romwright_RW_Buffer_UUID(image.data(), d, nullptr, 0)); }, 0, 8},
        {"buffer UUID without image", [&] { return DWORD(Romwright_RW_Buffer_UUID(nullptr, d, data, 0)); }, 0, 8},
        {"buffer UUID corrupt image", [&] { return DWORD(Romwright_RW_Buffer_UUID(corrupt.data(), 0x10000, data, 0)); }, 0, 4},
        {"NVRAM, corrupt image", [&] { return Romwright_RW_NVRAM(data, 0, corrupt.data(), 0x10000); }, 6, 6},
        {"NVRAM without data", [&] { return Romwright_RW_NVRAM(nullptr, 0, nullptr, 0); }, 255, 5},
        {"version without buffer", [&] { return DWORD(Romwright_BiosVersion(nullptr, 0, nullptr)); }, 0, 5},
        {"model of a corrupt image", [&] { return DWORD(Romwright_HwModelName(corrupt.data(), 0x10000) != nullptr); }, 0, 4},
        {"ME OEM tag without length", [&] { DWORD s; return DWORD(Romwright_Get_MEOEMTag(&s, data, 0)); }, 0, 5},
    };
    // Each case gets its own log and must set the last error, including "unregister", whose lambda
    // yields 0 because the export returns nothing.
    for (const Case& c : cases) {
        ScratchLog log;
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(lastError(), c.code) << c.name;
        // Only the bad-direction case is expected to log "Invalid Command!".
        if (c.code == 5 && std::string(c.name).find("direction") != std::string::npos) {
            EXPECT_TRUE(log.has("Invalid Command!\r\n")) << c.name;
        }
    }
    for (BYTE b : data)
        ASSERT_EQ(b, 0x11) << "the ROM UUID write and the bad direction leave the buffer alone";
}

TEST_F(ExportsTest, BadCallerPointersFailInsteadOfFaulting)
{
    // BadMemory supplies a no-access page and a read-only page. Every call must return its failure
    // value, not fault.
    rw_test::BadMemory bad;
    BYTE* none = bad.noAccess();
    BYTE* readOnly = bad.readOnly();
    std::vector<BYTE> image = MakeImage(0x1000, 0, NvramBlock());
    struct Case {
        const char* name;
        std::function<DWORD()> call;
        DWORD failure;
    } cases[] = {
        {"version into read-only", [&] { return DWORD(Romwright_BiosVersion(nullptr, 0, reinterpret_cast<char*>(readOnly))); }, 0},
        {"model of unreadable image", [&] { return DWORD(Romwright_HwModelName(none, 4096) != nullptr); }, 0},
        {"image longer than its memory", [&] { return DWORD(Romwright_HwModelName(readOnly, 0x100000) != nullptr); }, 0},
        {"record into read-only", [&] { return DWORD(Romwright_PlatformInformation(readOnly, 460, nullptr, 0)); }, 0},
        {"ROM information", [&] { return DWORD(Romwright_ROM_Information(reinterpret_cast<ROMINFO*>(none))); }, 0},
        {"ME OEM tag", [&] { return DWORD(Romwright_Get_MEOEMTag(reinterpret_cast<DWORD*>(none), image.data(), 16)); }, 0},
        {"buffer UUID write into read-only image", [&] { return DWORD(Romwright_RW_Buffer_UUID(readOnly, 4096, image.data(), 1)); }, 0},
        {"ROM UUID", [&] { return Romwright_RW_ROM_UUID(none, 0); }, 255},
        {"NVRAM", [&] { return Romwright_RW_NVRAM(readOnly, 0, nullptr, 0); }, 255},
        {"read whole ROM", [&] { return Romwright_Read_BIOS(reinterpret_cast<void**>(none)); }, 0},
        {"program", [&] { return Romwright_Program_BIOS(none, 4096); }, 255},
        {"SDK version", [&] { return DWORD(Romwright_GetVersion(reinterpret_cast<wchar_t*>(readOnly), 8)); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.failure) << c.name;
}

TEST_F(ExportsTest, WithoutTheDriverOnlyImagesWork)
{
    // With the device absent, device-based exports fail with codes 4 and 6, and the log gets
    // "Query Failed!".
    m_device->present = false;
    ScratchLog log;
    EXPECT_EQ(Romwright_HwModelName(nullptr, 0), nullptr);
    EXPECT_EQ(lastError(), 4u);
    EXPECT_TRUE(log.has("Query Failed!\r\n"));
    EXPECT_EQ(Romwright_PlatformName(), nullptr);
    void* image = &image;
    EXPECT_EQ(Romwright_Read_BIOS(&image), 0u);
    EXPECT_EQ(lastError(), 6u);
    std::vector<BYTE> copy = MakeImage(0x100000, 0x80000, NvramBlock());
    // An image-based call still works and resets the last error to 0.
    EXPECT_STREQ(Romwright_HwModelName(copy.data(), 0x100000), "QM-T10X");
    EXPECT_EQ(lastError(), 0u);
}

TEST_F(ExportsTest, NothingAnswersWithoutTheLibraryObjects)
{
    // Detaching inside the test makes TearDown detach a second time, which must be harmless. Each
    // export then returns its failure value.
    RomwrightDetach(false);
    char version[32];
    BYTE data[256];
    EXPECT_EQ(Romwright_BiosVersion(nullptr, 0, version), FALSE);
    EXPECT_EQ(Romwright_GetErrorCode(0), nullptr);
    EXPECT_EQ(Romwright_RW_ROM_UUID(data, 0), 255u);
    EXPECT_EQ(Romwright_Erase_BIOS(), 255u);
}

TEST_F(ExportsTest, PartialWholeRomReadFailsAndLeavesThePointer)
{
    void* image = &image;
    // The first full read sets up the view that later reads must reuse.
    ASSERT_EQ(Romwright_Read_BIOS(&image), k16Mb);
    void* const view = image;
    struct Case {
        const char* name;
        ULONGLONG failAt;
        ULONGLONG shortAt;
    } cases[] = {
        {"a read fails after the header", 0xFFE00000, 0},
        {"a reply comes short after the header", 0, 0xFFE00800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Device addresses where a read fails or comes back short. Zero turns a fault off, as the
        // reset after each case relies on.
        m_device->failReadAt = c.failAt;
        m_device->shortReadAt = c.shortAt;
        ScratchLog log;
        void* mine = &mine;
        EXPECT_EQ(Romwright_Read_BIOS(&mine), 0u);
        EXPECT_EQ(lastError(), 6u);
        EXPECT_EQ(mine, static_cast<void*>(&mine)) << "no view is handed out";
        EXPECT_TRUE(log.has("Request Failed!\r\n"));
        m_device->failReadAt = m_device->shortReadAt = 0;
    }
    // The next read starts over and reads every byte.
    m_device->rom[k16Mb - 1] ^= 0xFF;
    void* again = &again;
    ASSERT_EQ(Romwright_Read_BIOS(&again), k16Mb);
    EXPECT_EQ(again, view);
    EXPECT_EQ(memcmp(again, m_device->rom.data(), k16Mb), 0);
}

namespace {

// Calls every export ROUNDS times and counts the answers that differ from
// those of the simulated device.
struct EveryExport {
    // How many times run goes through every export.
    int rounds = 4;
    BOOL sdkVersion = FALSE; // what this library answers (the test program has no version)
    // Bumped with InterlockedIncrement and read only after the thread has been joined.
    LONG wrong = 0;

    void run()
    {
        // Each thread builds its own image, so the buffer-based calls do not share memory.
        std::vector<BYTE> image = MakeImage(0x10000, 0x4000, NvramBlock());
        for (int i = 0; i < rounds; ++i) {
            char version[32] = {};
            wchar_t sdk[16] = {};
            DWORD support = 0;
            BYTE tag[16] = {};
            PLATFORMINFO info = {};
            ROMINFO rom = {};
            BYTE data[256] = {};
            // A self-pointer, because a null pointee is rejected.
            void* whole = &whole;
            const char* model = Romwright_HwModelName(nullptr, 0);
            const char* platform = Romwright_PlatformName();
            const char* text = Romwright_GetErrorCode(-2);
            // The chain stops at the first mismatch, so each round counts as wrong at most once.
            bool ok = model && strcmp(model, "QM-T10X") == 0 && platform &&
                      strcmp(platform, "Insyde IHISI Platform") == 0 && text &&
                      strcmp(text, "Platform is not supported") == 0 &&
                      Romwright_BiosVersion(nullptr, 0, version) && strcmp(version, "QMT10.05.01") == 0 &&
                      Romwright_GetVersion(sdk, 16) == sdkVersion && Romwright_Get_MEOEMTag(&support, tag, sizeof tag) &&
                      support == 1 && Romwright_PlatformInformation(&info, sizeof info, nullptr, 0) &&
                      info.Offset == kHeader && Romwright_ROM_Information(&rom) && rom.Size == k16Mb &&
                      Romwright_RW_Buffer_UUID(image.data(), 0x10000, data, 0) &&
                      Romwright_RW_ROM_UUID(data, 0) == 0 && Romwright_RW_NVRAM(data, 0, nullptr, 0) == 0 &&
                      Romwright_RW_CustomerBlock(data, 0, nullptr, 0) == 2 && Romwright_Erase_BIOS() == 2 &&
                      Romwright_Program_BIOS(image.data(), 0x10000) == 255 &&
                      Romwright_WinFlash_Register_MsgFunc(data, nullptr) == 0 &&
                      Romwright_Read_BIOS(&whole) == k16Mb && static_cast<BYTE*>(whole)[kHeader] == 0xDE;
            // Runs whatever the chain's outcome.
            Romwright_WinFlash_UnRegister_MsgFunc(0);
            if (!ok)
                InterlockedIncrement(&wrong);
        }
    }
};

// Adapts run to the CreateThread signature.
DWORD WINAPI runEveryExport(void* p)
{
    static_cast<EveryExport*>(p)->run();
    return 0;
}

// Two threads through every export at once; the wrong answers of both.
LONG twoThreadsThroughEveryExport()
{
    wchar_t sdk[16];
    EveryExport a, b;
    // Read once on the calling thread so both threads expect the same answer, whatever it is.
    a.sdkVersion = b.sdkVersion = Romwright_GetVersion(sdk, 16);
    HANDLE threads[2] = {CreateThread(nullptr, 0, runEveryExport, &a, 0, nullptr),
                         CreateThread(nullptr, 0, runEveryExport, &b, 0, nullptr)};
    // INFINITE: a hang here shows up as a hung test, not a timed-out one.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    return a.wrong + b.wrong;
}

} // namespace

TEST_F(ExportsTest, ThreadsAreSerialisedWhenTheNamedLockCannotBeHad)
{
    // Another kind of object under the name; a mutex whose access list refuses us.
    std::wstring takenName = m_lock + L"_taken";
    std::wstring refusedName = m_lock + L"_refused";
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, takenName.c_str());
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    HANDLE refusing = CreateMutexW(&sa, FALSE, refusedName.c_str());
    // The descriptor is needed only while the mutex is created.
    LocalFree(sd);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(refusing, nullptr);
    for (const std::wstring& name : {takenName, refusedName}) {
        SCOPED_TRACE(kh_test::utf8(name));
        // Detaches and then opens the log, so the log captures the messages from the next attach.
        RomwrightDetach(false);
        ScratchLog log;
        RomwrightAttach(GetModuleHandleW(nullptr), m_key.c_str(), name.c_str());
        // No mutex could be made under this name. The two threads must still answer correctly, and
        // the device must never see overlapping requests.
        ASSERT_EQ(gSyncLock->Mutex(), nullptr);
        EXPECT_TRUE(log.has("Call CreateMutex (" + kh_test::utf8(name) + ") Failed! - ERROR(")) << log.text();
        EXPECT_EQ(twoThreadsThroughEveryExport(), 0);
        EXPECT_EQ(m_device->overlaps, 0) << "the driver saw two requests at once";
    }
    CloseHandle(taken);
    CloseHandle(refusing);
}

namespace {

// Owns a mutex on a thread of its own until released.
class MutexHolder {
public:
    // The constructor waits, up to 10000 ms, until the helper thread owns the mutex. A separate
    // thread is needed because a mutex lets its owner acquire it again, so library calls on the
    // owning thread would not block.
    explicit MutexHolder(const std::wstring& name) : m_name(name)
    {
        m_owned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        WaitForSingleObject(m_owned, 10000);
    }
    ~MutexHolder()
    {
        release();
        CloseHandle(m_thread);
        CloseHandle(m_owned);
        CloseHandle(m_release);
    }
    // Can be called more than once. The destructor calls it again after the test has released, and
    // a finished thread ends the wait at once.
    void release()
    {
        SetEvent(m_release);
        WaitForSingleObject(m_thread, 10000);
    }

private:
    static DWORD WINAPI run(void* p)
    {
        MutexHolder* self = static_cast<MutexHolder*>(p);
        // Opens the mutex the library created at attach under the fixture's lock name.
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, self->m_name.c_str());
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(self->m_owned);
        WaitForSingleObject(self->m_release, INFINITE);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    std::wstring m_name;
    HANDLE m_owned;
    HANDLE m_release;
    HANDLE m_thread;
};

} // namespace

TEST_F(ExportsTest, MutexHeldForGoodEndsTheWaitWithAFailure)
{
    RomwrightDetach(false);
    // Reattaches with an extra argument of 300. While the mutex is held elsewhere, each call below
    // is expected to give up with 258, WAIT_TIMEOUT.
    RomwrightAttach(GetModuleHandleW(nullptr), m_key.c_str(), m_lock.c_str(), 300);
    ScratchLog log;
    MutexHolder holder(m_lock);
    char version[32] = {};
    void* whole = &whole;
    EXPECT_EQ(Romwright_HwModelName(nullptr, 0), nullptr);
    EXPECT_FALSE(Romwright_BiosVersion(nullptr, 0, version));
    EXPECT_EQ(Romwright_Read_BIOS(&whole), 0u);
    EXPECT_EQ(Romwright_Erase_BIOS(), 255u);
    EXPECT_TRUE(log.has("Wait (Mutex) Failed! - ERROR(258)")) << log.text();
    // The device's read counter shows that no call reached the device without the lock.
    EXPECT_EQ(m_device->reads, 0) << "nothing ran without the lock";

    holder.release();
    // Once the holder lets go, the same attached library must answer again.
    EXPECT_STREQ(Romwright_HwModelName(nullptr, 0), "QM-T10X");
}

TEST_F(ExportsTest, CallerBufferThatGoesAwayDuringTheCallFailsTheCallOnly)
{
    // The buffer passes the check, then another thread of the caller takes it
    // away while the library reads the ROM; the answer must not fault.
    BYTE* page = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* name;
        std::function<DWORD()> call;
    } cases[] = {
        {"BIOS version", [&] { return DWORD(Romwright_BiosVersion(nullptr, 0, reinterpret_cast<char*>(page))); }},
        {"platform record", [&] { return DWORD(Romwright_PlatformInformation(page, 460, nullptr, 0)); }},
        {"ROM information", [&] { return DWORD(Romwright_ROM_Information(reinterpret_cast<ROMINFO*>(page))); }},
        {"ME OEM tag", [&] { return DWORD(Romwright_Get_MEOEMTag(reinterpret_cast<DWORD*>(page), page + 16, 16)); }},
        {"ROM UUID", [&] { return Romwright_RW_ROM_UUID(page, 0) == 0 ? 1u : 0u; }},
        {"whole ROM", [&] {
             void* self = page;
             // In the whole-ROM case the page holds a pointer to itself, so the pointee is not
             // null and lies in memory that vanishes.
             memcpy(page, &self, sizeof self);
             return Romwright_Read_BIOS(reinterpret_cast<void**>(page));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager reads the ROM again.
        RomwrightDetach(false);
        RomwrightAttach(GetModuleHandleW(nullptr), m_key.c_str(), m_lock.c_str());
        DWORD old = 0;
        // Captures old by reference. The hook runs inside the device read, so access is revoked in
        // the middle of the call.
        m_device->onRead = [&] { VirtualProtect(page, 4096, PAGE_NOACCESS, &old); };
        EXPECT_EQ(c.call(), 0u);
        m_device->onRead = nullptr;
        ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READWRITE, &old));
        // With the page writable again and the hook cleared, the same call must succeed. This
        // shows the fault left no lasting damage.
        EXPECT_NE(c.call(), 0u) << "the library still answers";
    }
    VirtualFree(page, 0, MEM_RELEASE);
}

namespace {

// Flips a page range between readable and not until stopped, as a host
// thread freeing what another thread handed to the library.
struct Flipper {
    BYTE* memory;
    size_t size;
    // The protection to switch to, no-access or read-only, before going back to read-write.
    DWORD other;
    // volatile so the loop sees the main thread's store and stops.
    volatile LONG stop = 0;
    static DWORD WINAPI run(void* p)
    {
        Flipper* f = static_cast<Flipper*>(p);
        DWORD old = 0;
        while (!f->stop) {
            // Switches back and forth as fast as possible, so some calls start with readable
            // memory and lose it partway through.
            VirtualProtect(f->memory, f->size, f->other, &old);
            VirtualProtect(f->memory, f->size, PAGE_READWRITE, &old);
        }
        return 0;
    }
};

} // namespace

TEST_F(ExportsTest, CallerMemoryGoingAwayMidCallFailsTheCallOnly)
{
    // A 256 KiB region with the header at 0x30000, so that image reads cross many pages.
    const size_t size = 0x40000;
    const DWORD header = 0x30000;
    BYTE* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    const std::vector<BYTE> image = MakeImage(size, header, NvramBlock());
    memcpy(memory, image.data(), size);
    // Points at the NVRAM block of the untouched vector. Direction 1 reads this buffer and writes
    // it into the flipping memory.
    const BYTE* nvram = image.data() + header + 16;
    struct Case {
        const char* name;
        DWORD other;
        std::function<void()> call;
    } cases[] = {
        {"image that becomes unreadable", PAGE_NOACCESS, [&] { Romwright_HwModelName(memory, DWORD(size)); }},
        {"record into memory that becomes read-only", PAGE_READONLY,
         [&] { Romwright_PlatformInformation(memory, 460, nullptr, 0); }},
        {"NVRAM into an image that becomes read-only", PAGE_READONLY,
         [&] { Romwright_RW_Buffer_UUID(memory, DWORD(size), const_cast<BYTE*>(nvram), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flipper flipper{memory, size, c.other};
        HANDLE thread = CreateThread(nullptr, 0, Flipper::run, &flipper, 0, nullptr);
        // Fifty calls race the flipper. Their results are ignored, and only returning without a
        // fault matters.
        for (int i = 0; i < 50; ++i)
            c.call();
        // Stops the flipper and joins it before the memory is restored and checked.
        flipper.stop = 1;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        // Every call came back, and the library was left in order.
        memcpy(memory, image.data(), size);
        // The image is restored first because the NVRAM case may have written into it.
        EXPECT_STREQ(Romwright_HwModelName(memory, DWORD(size)), "QM-T10X");
    }
    VirtualFree(memory, 0, MEM_RELEASE);
}
