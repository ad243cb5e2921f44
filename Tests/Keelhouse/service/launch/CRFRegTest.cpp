/*
 * Tests CRFReg's registry side against the 64-bit view of HKEY_LOCAL_MACHINE: SetState writes
 * Bit0..Bit2 under the program's own key, and GetStateFromHD reads Bit3..Bit5 from the control
 * centre's key. The helpers read back Bit0..Bit5 as a map, write one typed value, and delete a
 * whole tree. The fixture wipes both keys before and after every test so that no value carries
 * over. Each test checks both the return value and exactly which values landed, so a partial write
 * shows up as a missing map entry.
 */
#include "CRFReg.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every access in this file uses KEY_WOW64_64KEY, so a 32-bit and a 64-bit test build read and
// write the same keys.
const wchar_t* const kOwn = L"Software\\Workhaven\\Quillmark\\RFECRAM";
const wchar_t* const kHd = L"Software\\Workhaven\\Helmdeck\\RFECRAM";

// Values of Bit0..Bit5 under KEY\SUB (absent ones left out).
std::map<std::wstring, DWORD> bits(const std::wstring& key)
{
    std::map<std::wstring, DWORD> out;
    HKEY h = nullptr;
    // A missing key yields an empty map, which the tests use to prove that nothing was created.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
        return out;
    for (const wchar_t* name : {L"Bit0", L"Bit1", L"Bit2", L"Bit3", L"Bit4", L"Bit5"}) {
        // size is reset for each name because RegQueryValueExW overwrites it. A stored value wider
        // than four bytes fails the query and is left out of the map.
        DWORD v = 0, size = sizeof v;
        if (RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS)
            out[name] = v;
    }
    RegCloseKey(h);
    return out;
}

void setValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY h = nullptr;
    // ASSERT_EQ inside a void helper returns only from the helper, not from the calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(h);
}

void deleteKey(const std::wstring& key)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

class CRFRegTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        deleteKey(kOwn);
        deleteKey(kHd);
    }
    // Cleanup after the test is the same wipe as before it.
    void TearDown() override { SetUp(); }
};

TEST_F(CRFRegTest, SetStateWritesUntilTheFirstRefusedBit)
{
    // Per the expectations, SetState writes the bits in order and stops at the first value it
    // refuses, leaving the bits already written in place.
    EXPECT_TRUE(CRFReg::SetState(RF_OFF_STATE, 1, 0, 0));
    EXPECT_EQ(bits(std::wstring(kOwn) + L"\\OffState"),
              (std::map<std::wstring, DWORD>{{L"Bit0", 1}, {L"Bit1", 0}, {L"Bit2", 0}}));
    EXPECT_TRUE(bits(std::wstring(kOwn) + L"\\OnState").empty());

    // 5 is refused as Bit1 after Bit0 was written. 0xFFFFFFFF is refused at Bit0 itself, so the
    // earlier Bit0 of 1 remains.
    EXPECT_FALSE(CRFReg::SetState(RF_ON_STATE, 1, 5, 0));
    EXPECT_EQ(bits(std::wstring(kOwn) + L"\\OnState"), (std::map<std::wstring, DWORD>{{L"Bit0", 1}}));
    EXPECT_FALSE(CRFReg::SetState(RF_ON_STATE, 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(bits(std::wstring(kOwn) + L"\\OnState"), (std::map<std::wstring, DWORD>{{L"Bit0", 1}}));

    deleteKey(kOwn);
    // An unknown state must fail before any key is created, which the failed open below confirms.
    EXPECT_FALSE(CRFReg::SetState(2, 1, 1, 1));
    HKEY h = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOwn, 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
}

TEST_F(CRFRegTest, GetStateFromHDMarksWhatItCannotRead)
{
    // The bits start at 7 so that every bit the call leaves untouched is detectable.
    DWORD b3 = 7, b4 = 7, b5 = 7;
    // No key at all.
    EXPECT_FALSE(CRFReg::GetStateFromHD(RF_ON_STATE, &b3, &b4, &b5));
    EXPECT_EQ(b3, RF_BIT_UNREAD);
    EXPECT_EQ(b4, RF_BIT_UNREAD);
    EXPECT_EQ(b5, RF_BIT_UNREAD);

    // Bit3 present, Bit4 too large for four bytes, Bit5 missing; absent pointers skipped.
    DWORD one = 1;
    ULONGLONG wide = 1;
    setValue(std::wstring(kHd) + L"\\OffState", L"Bit3", REG_DWORD, &one, sizeof one);
    // An eight-byte REG_QWORD does not fit the DWORD read, so Bit4 must come back as
    // RF_BIT_UNREAD.
    setValue(std::wstring(kHd) + L"\\OffState", L"Bit4", REG_QWORD, &wide, sizeof wide);
    b3 = b4 = b5 = 7;
    // The call succeeds once the key opens, even though only Bit3 could be read. Null out-pointers
    // are simply skipped.
    EXPECT_TRUE(CRFReg::GetStateFromHD(RF_OFF_STATE, &b3, &b4, &b5));
    EXPECT_EQ(b3, 1u);
    EXPECT_EQ(b4, RF_BIT_UNREAD);
    EXPECT_EQ(b5, RF_BIT_UNREAD);
    EXPECT_TRUE(CRFReg::GetStateFromHD(RF_OFF_STATE, nullptr, nullptr, &b5));

    b3 = 7;
    // State 3 matches neither state key, so the call fails and still marks its one non-null bit
    // unread.
    EXPECT_FALSE(CRFReg::GetStateFromHD(3, &b3, nullptr, nullptr));
    EXPECT_EQ(b3, RF_BIT_UNREAD);
}

} // namespace
