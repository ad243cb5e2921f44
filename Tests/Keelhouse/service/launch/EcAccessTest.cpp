/*
 * Tests the embedded-controller access layer (gHvnRwEc, NvisSwitchControl::isSupport and
 * CRFECRam::setState) against a simulated device shared through hvnsim::State. The simulation is
 * named per process through HVNSIM_NAME before the library's first call. Tests force failures by
 * setting bits in the simulation's failMask and poke EC RAM bytes directly. They then check the
 * simulation's journal of API calls and the UTF-16 log file for expected lines. Every touch of the
 * shared state is bracketed by the simulation's lock and unlock. Test order matters: the first
 * test finds the device closed, and later tests rely on it staying open.
 */
#include "CHVLog.h"
#include "CRFECRam.h"
#include "HvnSimState.h"
#include "NvisSwitchControl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// This program's own simulated device, set before the library's first call.
class EcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps concurrent test processes from sharing one simulation.
        std::wstring name = L"launch_ec_" + std::to_wstring(GetCurrentProcessId());
        SetEnvironmentVariableW(L"HVNSIM_NAME", name.c_str());
        ASSERT_TRUE(s_sim.open(name));
        CHVLog::setSwitchForTest(1);
        // A function-local static keeps the scratch folder, and so the log file, alive for the
        // whole suite.
        static kh_test::ScratchDir logDir(L"eclog");
        s_logPath = logDir.file(L"ec.log");
        gLog.init(LOG_FOLDER_GIVEN, L"ec.log", logDir.path().c_str(), LOG_CAP_DEBUG);
    }
    void SetUp() override
    {
        s_sim.lock();
        // Resetting under the lock keeps a concurrent device call from seeing a half-reset state.
        s_sim.reset();
        s_sim.unlock();
        // Removing the control centre's values makes CRFECRam find them unreadable unless a case
        // writes them.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Helmdeck\\RFECRAM");
    }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Helmdeck\\RFECRAM"); }

    // op is a bit index into failMask: on sets that bit so the operation fails, off clears it.
    static void fail(hvnsim::Op op, bool on)
    {
        s_sim.lock();
        if (on)
            s_sim.shared()->failMask |= 1u << op;
        else
            s_sim.shared()->failMask &= ~(1u << op);
        s_sim.unlock();
    }
    static void setEc(BYTE address, BYTE value)
    {
        s_sim.lock();
        s_sim.shared()->ecRam[address] = value;
        s_sim.unlock();
    }
    // Counts journal lines that start with prefix, so a bare API name counts every call to it
    // whatever its arguments.
    static size_t journalCount(const std::string& prefix)
    {
        std::vector<std::string> lines = s_sim.journalLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    }
    static bool logHas(const std::wstring& text)
    {
        return kh_test::readUtf16File(s_logPath).find(text) != std::wstring::npos;
    }
    // rfState 0 writes under OnState and any other value under OffState.
    static void setHelmdeck(DWORD rfState, DWORD b3, DWORD b4, DWORD b5)
    {
        std::wstring key = std::wstring(L"Software\\Workhaven\\Helmdeck\\RFECRAM\\") +
                           (rfState == 0 ? L"OnState" : L"OffState");
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        const DWORD values[] = {b3, b4, b5};
        const wchar_t* names[] = {L"Bit3", L"Bit4", L"Bit5"};
        for (int i = 0; i < 3; ++i)
            RegSetValueExW(h, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
        RegCloseKey(h);
    }

    static hvnsim::State s_sim;
    static std::wstring s_logPath;
};
hvnsim::State EcTest::s_sim;
std::wstring EcTest::s_logPath;

// Runs first: the EC stays open for the rest of the process.
TEST_F(EcTest, OpensOnceOnFirstUseAndRetriesAFailedOpen)
{
    // While opens fail, readByte and writeByte each retry the open, so two failed opens are
    // journaled.
    fail(hvnsim::OP_EC_OPEN, true);
    BYTE value = 0;
    EXPECT_FALSE(gHvnRwEc.readByte(0x10, &value));
    EXPECT_TRUE(logHas(L"NvisSwitchControl::open m_hvnApiHelper.ECDevice_Open fail"));
    EXPECT_TRUE(logHas(L"NvisSwitchControl::readByte open fail"));
    EXPECT_FALSE(gHvnRwEc.writeByte(0x10, 1));
    EXPECT_TRUE(logHas(L"NvisSwitchControl::writeByte open fail"));
    EXPECT_EQ(journalCount("HvnApi_ECDevice_Open"), 2u);
    fail(hvnsim::OP_EC_OPEN, false);

    // Many threads reach the closed device at once: one open, no access lost.
    setEc(0x10, 0x5A);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                BYTE v = 0;
                // Each thread writes its own address 0x20+t, so the writes never collide while all
                // threads read the same byte.
                if (!gHvnRwEc.readByte(0x10, &v) || v != 0x5A || !gHvnRwEc.writeByte(static_cast<BYTE>(0x20 + t), 1))
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // 3 = the two failed opens + one successful open shared by all 100 concurrent accesses.
    EXPECT_EQ(journalCount("HvnApi_ECDevice_Open"), 3u);
}

// The EC device closes once, at exit; a refused close leaves its line.
TEST_F(EcTest, ClosingTheDeviceReportsARefusedClose)
{
    BYTE value = 0;
    // Ensures the device is open first, so the close below has something to close.
    ASSERT_TRUE(gHvnRwEc.readByte(0x10, &value));
    fail(hvnsim::OP_EC_CLOSE, true);
    gHvnRwEc.close();
    fail(hvnsim::OP_EC_CLOSE, false);
    EXPECT_TRUE(logHas(L"NvisSwitchControl::close HvnApi_ECDevice_Close fail"));
    EXPECT_EQ(journalCount("HvnApi_ECDevice_Close"), 1u);
    // A close that the device refused still leaves the wrapper closed: a second close makes no
    // further call.
    gHvnRwEc.close(); // closed already: nothing more
    EXPECT_EQ(journalCount("HvnApi_ECDevice_Close"), 1u);
    EXPECT_TRUE(gHvnRwEc.readByte(0x10, &value)); // open again, as the other tests find it
}

TEST_F(EcTest, ReadAndWriteReachTheDeviceAndReportItsFailures)
{
    ASSERT_TRUE(gHvnRwEc.writeByte(0x35, 0x21));
    BYTE value = 0;
    ASSERT_TRUE(gHvnRwEc.readByte(0x35, &value));
    EXPECT_EQ(value, 0x21);

    fail(hvnsim::OP_EC_READ, true);
    EXPECT_FALSE(gHvnRwEc.readByte(0x35, &value));
    EXPECT_TRUE(logHas(L"NvisSwitchControl::readByte m_hvnApiHelper.ECDevice_ReadByte fail"));
    fail(hvnsim::OP_EC_WRITE, true);
    EXPECT_FALSE(gHvnRwEc.writeByte(0x35, 0));
    EXPECT_TRUE(logHas(L"NvisSwitchControl::writeByte m_hvnApiHelper.ECDevice_WriteByte fail"));
    // The device is already open from the earlier tests, so no open happens in this test.
    EXPECT_EQ(journalCount("HvnApi_ECDevice_Open"), 0u);
}

TEST_F(EcTest, NvisSupportIsBitZeroOfItsByteAndFalseWhenUnreadable)
{
    // Only bit 0 of byte 0x60 counts: 0x01 has it set and 0xFE has it clear.
    setEc(0x60, 0x01);
    EXPECT_TRUE(NvisSwitchControl::isSupport());
    setEc(0x60, 0xFE);
    EXPECT_FALSE(NvisSwitchControl::isSupport());
    setEc(0x60, 0x01);
    fail(hvnsim::OP_EC_READ, true);
    // A failed read reports no support rather than passing on a stale value.
    EXPECT_FALSE(NvisSwitchControl::isSupport());
    EXPECT_TRUE(logHas(L"NvisSwitchControl::isSupport ECDevice_ReadByte fail"));
}

TEST_F(EcTest, RadioWordMergesOurBitsWithTheControlCentres)
{
    // Each case gives the optional control-centre bits Bit3..Bit5, the state, our three bits, and
    // the exact journal line expected from setState.
    struct Case {
        bool helmdeck;
        DWORD hd[3];
        DWORD rfState, b0, b1, b2;
        const char* sent;
    } cases[] = {
        {false, {0, 0, 0}, 0, 1, 1, 1, "HvnApi_RadioControl_Set(0x80BF, 0)"}, // unreadable counts as set
        {true, {0, 0, 0}, 0, 1, 1, 1, "HvnApi_RadioControl_Set(0x8087, 0)"},
        {true, {0, 1, 0}, 1, 1, 0, 0, "HvnApi_RadioControl_Set(0x8091, 1)"},
        {true, {1, 1, 1}, 1, 0, 0, 0, "HvnApi_RadioControl_Set(0x80B8, 1)"},
    };
    for (const Case& c : cases) {
        // SetUp is called directly so that each case starts from a wiped key and a reset
        // simulation.
        SetUp();
        if (c.helmdeck)
            setHelmdeck(c.rfState, c.hd[0], c.hd[1], c.hd[2]);
        CRFECRam ram;
        EXPECT_TRUE(ram.setState(c.rfState, c.b0, c.b1, c.b2)) << c.sent;
        // Exactly one matching line proves that one radio call carried that word and state.
        EXPECT_EQ(journalCount(c.sent), 1u) << c.sent;
    }
    fail(hvnsim::OP_RADIO, true);
    CRFECRam ram;
    // With the radio operation failing, setState reports false and logs the failure.
    EXPECT_FALSE(ram.setState(0, 1, 1, 1));
    EXPECT_TRUE(logHas(L"CRFECRam::setState m_hvnApiHelper.RadioControl_Set fail"));
}

} // namespace
