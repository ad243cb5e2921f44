/*
 * Checks how CRomwrightCfg finds the NVRAM address: first from a firmware table that fakeTable
 * serves through SetFirmwareTableReader, and otherwise from the registry value "Address" under a
 * key made for each case. Each case fills gTable with MakeSmbiosTable and builds a CRomwrightCfg
 * over a DWORD cell. It then reads the cell after Load, NvRam or Acquire, while ScratchLog
 * captures the lines the library writes. SetUp has to run before any CRomwrightCfg is made, so
 * that the reader and the unique key are in place. TearDown deletes both keys.
 */
#include "DriverPort.h"
#include "RomwrightCfg.h"
#include "RomwrightTestSupport.h"
#include "SyntheticRom.h"

#include <gtest/gtest.h>

#include <vector>

using rw_test::ScratchLog;

namespace {

// Table handed to the library; an empty vector answers as no firmware table at all.
std::vector<BYTE> gTable;

// Answers like a firmware table query. Given no buffer, or one smaller than the table, it copies
// nothing and returns only the size, so a caller can size a buffer and ask again. An empty gTable
// gives 0.
UINT fakeTable(void* buffer, DWORD size)
{
    if (gTable.empty())
        return 0;
    if (buffer && size >= gTable.size())
        memcpy(buffer, gTable.data(), gTable.size());
    return static_cast<UINT>(gTable.size());
}

const DWORD kAddress = 0xFFC12340;
const DWORD kBadAnchor = 0x58585858;

class RomwrightCfgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so a case that sets no table gets 0 from fakeTable.
        gTable.clear();
        SetFirmwareTableReader(fakeTable);
        // The key is unique per process, tick and counter, so no case sees another case's stored
        // Address.
        m_key = rw_test::uniqueKeyPath(L"Cfg");
    }
    void TearDown() override
    {
        SetFirmwareTableReader(nullptr);
        rw_test::deleteKeyPath(m_key);
        // The parent key, under which uniqueKeyPath builds every case's key, is deleted too.
        rw_test::deleteKeyPath(L"SOFTWARE\\WorkhavenTest");
    }
    // Runs Load over a cell that starts at start and returns what Load left there. Load must
    // report success even when no address is found, as NoAddressAnywhereLeavesZero shows.
    DWORD load(DWORD start = 0)
    {
        DWORD cell = start;
        CRomwrightCfg cfg(&cell, m_key.c_str());
        EXPECT_TRUE(cfg.Load(&cell));
        return cell;
    }
    std::wstring m_key;
};

} // namespace

TEST_F(RomwrightCfgTest, FirmwareAddressReplacesTheStoredOne)
{
    ScratchLog log;
    // The stored 0x12345670 must lose to the firmware's kAddress, which Load then writes back over
    // it.
    rw_test::writeAddress(m_key, 0x12345670);
    gTable = MakeSmbiosTable({MakeNvramEntry(kAddress)});
    EXPECT_EQ(load(), kAddress);
    DWORD stored = 0;
    ASSERT_TRUE(rw_test::readAddress(m_key, &stored));
    EXPECT_EQ(stored, kAddress);
    EXPECT_TRUE(log.has("SMBIOS - Type: F0, Length: 17, Handle: 0000, Anchor: NIHV, Checksum: 42, Length: 00000150, "
                        "Version: 1.0, Address: FFC12340, Reserved: 00000000\r\n"))
        << log.text();
    EXPECT_TRUE(log.has("Load (CFG) - Address = FFC12340\r\n"));
}

TEST_F(RomwrightCfgTest, WrongAnchorFallsBackToTheStoredAddress)
{
    ScratchLog log;
    rw_test::writeAddress(m_key, 0x12345670);
    // Same entry, but with kBadAnchor in place of its anchor, so the entry is rejected and the
    // registry's 0x12345670 is used.
    gTable = MakeSmbiosTable({MakeNvramEntry(kAddress, kBadAnchor)});
    EXPECT_EQ(load(), 0x12345670u);
    EXPECT_TRUE(log.has("Invalid (SMBIOS) Signature!\r\n"));
    EXPECT_TRUE(log.has("Invalid (SMBIOS) Data!\r\n"));
}

TEST_F(RomwrightCfgTest, NoAddressAnywhereLeavesZero)
{
    ScratchLog log;
    // Only a type 1 structure, no NVRAM entry and no registry value: both sources fail, the cell
    // stays 0, and Load still returns true.
    gTable = MakeSmbiosTable({SmbiosEntry{1, std::vector<BYTE>(20, 0), {"Workhaven"}}});
    EXPECT_EQ(load(), 0u);
    EXPECT_TRUE(log.has("Read Registry (Address) Failed!\r\n"));
    EXPECT_TRUE(log.has("Load (CFG) - Address = 0\r\n"));
}

TEST_F(RomwrightCfgTest, WhichStructuresAreExamined)
{
    SmbiosEntry shortEntry = MakeNvramEntry(kAddress);
    shortEntry.formatted.resize(10);
    // The table without its end marker: the entry ends exactly at the table's end.
    std::vector<BYTE> unterminated = MakeSmbiosTable({MakeNvramEntry(kAddress)});
    // Cutting 6 bytes takes the end marker off. Byte 4 is rewritten to the new size less 8,
    // keeping it in step with the shortened table.
    unterminated.resize(unterminated.size() - 6);
    unterminated[4] = static_cast<BYTE>(unterminated.size() - 8);
    struct Case {
        const char* name;
        std::vector<BYTE> table;
        DWORD expected;
    } cases[] = {
        {"first of two decides, even when wrong",
         MakeSmbiosTable({MakeNvramEntry(kAddress, kBadAnchor), MakeNvramEntry(0xFFD00000)}), 0},
        {"first of two decides", MakeSmbiosTable({MakeNvramEntry(kAddress), MakeNvramEntry(0xFFD00000)}), kAddress},
        {"after other types with strings",
         MakeSmbiosTable({SmbiosEntry{0, std::vector<BYTE>(14, 1), {"a", "bc"}}, MakeNvramEntry(kAddress)}), kAddress},
        {"entry shorter than 23 bytes", MakeSmbiosTable({shortEntry}), 0},
        {"entry ending at the table's end", unterminated, 0},
        {"end marker first", MakeSmbiosTable({}), 0},
    };
    // Each case calls NvRam directly. Its result must be TRUE exactly when an address is expected,
    // and the cell must then hold that address, else 0. The first case shows that the first NVRAM
    // entry decides even when its anchor is wrong.
    for (const Case& c : cases) {
        gTable = c.table;
        DWORD address = 0;
        CRomwrightCfg cfg(&address, m_key.c_str());
        EXPECT_EQ(cfg.NvRam(&address) != FALSE, c.expected != 0) << c.name;
        EXPECT_EQ(address, c.expected) << c.name;
    }
}

TEST_F(RomwrightCfgTest, EqualValueIsNotRewritten)
{
    gTable = MakeSmbiosTable({MakeNvramEntry(kAddress)});
    load();
    // Returns the key's last write time as one 64-bit count, or 0 when the key cannot be opened.
    auto lastWrite = [&] {
        HKEY key = nullptr;
        FILETIME t = {};
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &t);
            RegCloseKey(key);
        }
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    ULONGLONG before = lastWrite();
    // The pause lets a real rewrite show up as a later time than before.
    Sleep(50);
    // Writing the value already stored must leave the time unchanged, while kAddress + 16 must
    // move it forward.
    EXPECT_TRUE(WriteNvramAddress(m_key.c_str(), kAddress));
    EXPECT_EQ(lastWrite(), before);
    Sleep(50);
    EXPECT_TRUE(WriteNvramAddress(m_key.c_str(), kAddress + 16));
    EXPECT_GT(lastWrite(), before);
}

TEST_F(RomwrightCfgTest, AssignSavesAtOnce)
{
    DWORD cell = 0;
    CRomwrightCfg cfg(&cell, m_key.c_str());
    // Assign writes to the registry at once, with no separate save step.
    EXPECT_TRUE(cfg.Assign(0xFFE00010));
    DWORD stored = 0;
    ASSERT_TRUE(rw_test::readAddress(m_key, &stored));
    EXPECT_EQ(stored, 0xFFE00010u);
    // Without a cell, both Acquire and Assign fail.
    CRomwrightCfg noCell(nullptr, m_key.c_str());
    DWORD out = 1;
    EXPECT_FALSE(noCell.Acquire(&out));
    EXPECT_FALSE(noCell.Assign(5));
}
