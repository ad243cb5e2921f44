// The scanner, radio switch and UHF RFID functions on the simulated device:
// what reaches the scanner, the radio words and the EC byte, and the events
// a reader program waits for.
#include "Device.h"
#include "Func000dScanner.h"
#include "Func000fNetworkSwitch.h"
#include "Func0015UHFRFIDRead.h"
#include "Func0016SmartNetworkSwitch.h"
#include "Func0018UHFRFIDReadPure.h"
#include "HvnSimState.h"
#include "NamedObjectAs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The process id makes the name unique to this test process, so test runs going on at the same
// time each open their own simulated device state.
const std::wstring kSimName = L"KhScanRadio_" + std::to_wstring(GetCurrentProcessId());
// Set during static initialization, before any test body runs; SetUp asserts the result. Any code
// in this process that reads HVNSIM_NAME gets the same name that Sim opens.
const bool kNameSet = SetEnvironmentVariableW(L"HVNSIM_NAME", kSimName.c_str()) != FALSE;

// The test's view of the simulated device state; every read or write goes through the state's
// lock.
class Sim {
public:
    // The open result is kept rather than asserted here, so that SetUp can stop the test with an
    // ASSERT.
    Sim() { m_ok = m_state.open(kSimName); }
    bool ok() const { return m_ok; }
    // Runs f on the shared block with the lock held and returns f's result. The return type is
    // deduced by calling f on a Shared reference inside decltype, which is unevaluated, so the
    // null dereference never executes.
    template <class F>
    auto with(F f) -> decltype(f(*static_cast<hvnsim::Shared*>(nullptr)))
    {
        m_state.lock();
        // The guard unlocks after the return value has been computed, and also if f throws.
        struct Unlock {
            hvnsim::State& s;
            ~Unlock() { s.unlock(); }
        } unlock{m_state};
        return f(*m_state.shared());
    }
    void reset()
    {
        m_state.lock();
        m_state.reset();
        m_state.unlock();
    }
    // Sets or clears bit op of failMask. For example, op 3 with on set turns a mask of 0 into 0x8,
    // and clearing it turns 0x8 back into 0; other bits are left as they were.
    void fail(hvnsim::Op op, bool on)
    {
        with([&](hvnsim::Shared& s) {
            s.failMask = on ? (s.failMask | (1u << op)) : (s.failMask & ~(1u << op));
            return 0;
        });
    }
    // The BYTE address covers 0..255 of ecRam. The read happens under the lock, like every access
    // through with.
    BYTE ec(BYTE address)
    {
        return with([&](hvnsim::Shared& s) { return s.ecRam[address]; });
    }
    void setEc(BYTE address, BYTE value)
    {
        with([&](hvnsim::Shared& s) { return s.ecRam[address] = value; });
    }
    // Radio words written so far, as "0xWORD state".
    std::vector<std::string> radioCalls()
    {
        // The journal is copied while the lock is held and parsed after it is released, so sscanf
        // never runs under the lock.
        std::vector<std::string> out;
        m_state.lock();
        std::vector<std::string> lines = m_state.journalLines();
        m_state.unlock();
        for (const std::string& l : lines) {
            unsigned word = 0;
            int state = 0;
            // Journal lines that do not match this exact text are skipped, so other calls in the
            // journal do not appear in the result.
            if (sscanf(l.c_str(), "HvnApi_RadioControl_Set(0x%X, %d)", &word, &state) == 2) {
                char text[32];
                // Prints the word's three low bits, lowest first, then the state. Word 0x1 with
                // state 1 gives "100 1", word 0x2 gives "010 1", and word 0x7 with state 0 gives
                // "111 0".
                snprintf(text, sizeof text, "%u%u%u %d", word & 1, (word >> 1) & 1, (word >> 2) & 1, state);
                out.push_back(text);
            }
        }
        return out;
    }

private:
    hvnsim::State m_state;
    bool m_ok = false;
};

// Once installed through setTickSourceForTest, the scanner reads this value as its tick count.
// Setting it before each event makes every press length exact.
DWORD gTick = 0;
DWORD fakeTick()
{
    return gTick;
}

// Every test starts from a reset simulated state, and stops at once if the name was not set or the
// state could not be opened.
class ScannerRadio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNameSet);
        ASSERT_TRUE(sim.ok());
        sim.reset();
    }
    Sim sim;
};

// A device whose buttons carry the given current records.
class TestDevice : public Device {
public:
    // Each test device carries its own DeviceInfo and the given file path.
    TestDevice() : Device(&m_info, DeviceFileTrust(L"C:\\svc\\Quillmark.xml", L"")) {}
    ~TestDevice() override { freeBtns(); }
    // Records fill currentFuncs from index 0 in list order, so the third record sits at index 2.
    // The Button is owned through m_btns, and the destructor calls freeBtns.
    void addButton(std::initializer_list<std::pair<DWORD, const wchar_t*>> records)
    {
        Button* b = new Button;
        DWORD wt = 0;
        for (const auto& r : records) {
            b->currentFuncs[wt].FunctionCode = r.first;
            b->currentFuncs[wt].AppParameter = r.second;
            ++wt;
        }
        m_btns.push_back(b);
    }

private:
    DeviceInfo m_info;
};

} // namespace

TEST_F(ScannerRadio, ScannerTriggerFollowsTheButtonAndALongPressSendsTheSequence)
{
    Func000dScanner::setTickSourceForTest(fakeTick);
    struct Case {
        const char* what;
        std::wstring parameter;
        DWORD pressAt, releaseAt;
        DWORD sequences;
    };
    // Worked cases: with a 3 s limit, 1000 to 4500 is 3500 ms and sends one sequence, while 1000
    // to 4000 is exactly 3000 ms and sends none. Across the wrap, 0x00000F00 minus 0xFFFFF000 is
    // 0x1F00, or 7936 ms as unsigned arithmetic, so it sends one. "No field 3" acts like 0 s, so a
    // 1 ms press sends.
    const Case cases[] = {
        {"no long press", L"0,0,0,0", 1000, 10000000, 0},
        {"longer than 3 s", L"0,0,1,3", 1000, 4500, 1},
        {"exactly 3 s", L"0,0,1,3", 1000, 4000, 0},
        {"0 s: any press of 1 ms", L"0,0,1,0", 1000, 1001, 1},
        {"0 s: not a press of 0 ms", L"0,0,1,0", 1000, 1000, 0},
        {"a time whose milliseconds pass 32 bits", L"0,0,1,2147484", 1000, 6000, 0},
        {"the largest time", L"1,14,1,99999999999", 1000, 2000000000, 0},
        {"across the tick count's wrap", L"0,0,1,3", 0xFFFFF000u, 0x00000F00u, 1},
        {"no field 3", L"0,0,1", 1000, 1001, 1},
        {"empty parameter", L"", 1000, 100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Func000dScanner scanner;
        ASSERT_TRUE(scanner.init());
        scanner.setAppParameter(c.parameter);
        // The sim is not reset between cases, so each case counts from the value it finds.
        DWORD before = sim.with([](hvnsim::Shared& s) { return s.altCtrlDelCount; });
        // Each case runs on both button types, so the expected count is twice c.sequences.
        for (DWORD weType : {0u, 1u}) {
            gTick = c.pressAt;
            scanner.onBtnEvent(weType, 1);
            EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.scannerTrigger; }), 1u);
            gTick = c.releaseAt;
            scanner.onBtnEvent(weType, 0);
            EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.scannerTrigger; }), 0u);
        }
        // Subtracting before makes only this case's sequences count.
        EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.altCtrlDelCount; }) - before, 2 * c.sequences);
        scanner.unInit();
        EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.scannerOpen; }), 0u);
    }

    // Two presses, then two releases: the first release ends the recorded press.
    sim.reset();
    Func000dScanner scanner;
    ASSERT_TRUE(scanner.init());
    scanner.setAppParameter(L"0,0,1,1");
    gTick = 1000;
    scanner.onBtnEvent(0, 1);
    gTick = 2000;
    scanner.onBtnEvent(0, 1);
    gTick = 9000;
    scanner.onBtnEvent(0, 0);
    scanner.onBtnEvent(0, 0);
    // A count of 1 after two releases means the second release, with no recorded press left, sent
    // nothing. Either press was held 7 to 8 s, longer than the 1 s limit.
    EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.altCtrlDelCount; }), 1u);
    // A release with no press recorded (the button was held at start) sends nothing.
    Func000dScanner fresh;
    ASSERT_TRUE(fresh.init());
    fresh.setAppParameter(L"0,0,1,0");
    fresh.onBtnEvent(0, 0);
    // The count stays at 1 from the previous block.
    EXPECT_EQ(sim.with([](hvnsim::Shared& s) { return s.altCtrlDelCount; }), 1u);

    // A trigger the scanner refuses, or a sequence the device refuses, fails the event.
    struct Failing {
        const char* what;
        hvnsim::Op op;
        DWORD btnEvent;
    } failing[] = {{"trigger on the press", hvnsim::OP_SCANNER_TRIGGER, 1},
                   {"trigger on the release", hvnsim::OP_SCANNER_TRIGGER, 0},
                   {"the long press's sequence", hvnsim::OP_ALTCTRLDEL, 0}};
    // Each failure is switched on for one event only and then switched off again.
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        Func000dScanner refused;
        ASSERT_TRUE(refused.init());
        refused.setAppParameter(L"0,0,1,0");
        gTick = 1000;
        refused.onBtnEvent(0, 1);
        // This check shows that a normal press leaves no failure behind, so the later check
        // reflects only the refused event.
        EXPECT_FALSE(refused.takeEventFailed());
        sim.fail(f.op, true);
        gTick = 2000;
        // With a 0 s limit, a release at 2000 after the press at 1000 is a 1000 ms press. It sends
        // the sequence, which is what the OP_ALTCTRLDEL case needs in order to fail.
        refused.onBtnEvent(0, f.btnEvent);
        sim.fail(f.op, false);
        EXPECT_TRUE(refused.takeEventFailed());
        refused.unInit();
    }
    // Puts back the real tick source before the last check and before later tests run.
    Func000dScanner::setTickSourceForTest(nullptr);

    sim.fail(hvnsim::OP_SCANNER_OPEN, true);
    Func000dScanner missing;
    EXPECT_FALSE(missing.init()) << "no scanner: the function cannot start";
}

// The cases show the rules: leading spaces and a sign are accepted, reading stops at the first
// non-digit, and no digits gives 0. Out-of-range values clamp to the int limits; the minimum is
// written as -2147483647 - 1 because 2147483648 does not fit in an int.
TEST_F(ScannerRadio, ScannerNumbersAreReadLikeTheEditorWritesThem)
{
    struct Case {
        std::wstring text;
        int value;
    };
    const Case cases[] = {{L"3", 3}, {L"  -12x", -12}, {L"+7", 7}, {L"x", 0}, {L"", 0},
                          {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.text));
        EXPECT_EQ(Func000dScanner::parseNumber(c.text), c.value);
    }
}

// The first call is the off position taken from the parameter, and the second is always "111 0".
// The first button carries no 0x0F record, and the third carries 0x0F with other text; the
// expected word still follows the second button. Text matching is case-sensitive, so lower-case
// text and empty text both give "000".
TEST_F(ScannerRadio, RadioWordsFollowTheSwitchButtonsParameter)
{
    struct Case {
        const char* what;
        std::wstring parameter;
        std::string off;
    };
    const Case cases[] = {
        {"WiFi", L"Keep WiFi Only", "100 1"},
        {"3G/4G", L"Keep 3G/4G Only", "010 1"},
        {"all off", L"Turn Off All Connections", "000 1"},
        {"texts compare exactly", L"keep wifi only", "000 1"},
        {"empty", L"", "000 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        TestDevice device;
        // gDevice points at a local device and is cleared before that device goes out of scope.
        gDevice = &device;
        device.addButton({{0x01, L""}, {0x01, L""}, {0x01, L""}});
        device.addButton({{0x0F, c.parameter.c_str()}});
        device.addButton({{0x0F, L"Keep 3G/4G Only"}});
        Func000fNetworkSwitch sw;
        ASSERT_TRUE(sw.init());
        EXPECT_EQ(sim.radioCalls(), std::vector<std::string>({c.off, "111 0"}));
        gDevice = nullptr;
    }
    // No button carries the function: everything off in the off position.
    sim.reset();
    TestDevice none;
    gDevice = &none;
    Func000fNetworkSwitch sw;
    ASSERT_TRUE(sw.init());
    EXPECT_EQ(sim.radioCalls(), std::vector<std::string>({"000 1", "111 0"}));
    gDevice = nullptr;
}

// Network switch 0x0F sits at index 2 of the second button, and smart switch 0x16 at index 1 of
// the first; each function finds its own record.
TEST_F(ScannerRadio, RadioSwitchFindsItsButtonAndWritesOnResumeAndRefreshOnly)
{
    TestDevice device;
    gDevice = &device;
    device.addButton({{0x02, L"Keep WiFi Only"}, {0x16, L"Keep WiFi Only"}});
    device.addButton({{0x02, L""}, {0x01, L""}, {0x0F, L"Keep 3G/4G Only"}});
    Func000fNetworkSwitch networkSwitch;
    Func0016SmartNetworkSwitch smart;
    EXPECT_EQ(networkSwitch.getParameter(), L"Keep 3G/4G Only") << "the Fn layer's assignment counts";
    EXPECT_EQ(smart.getParameter(), L"Keep WiFi Only");

    ASSERT_TRUE(networkSwitch.init());
    EXPECT_EQ(sim.radioCalls(), std::vector<std::string>({"010 1", "111 0"}));
    networkSwitch.onBtnEvent(0, 1);
    networkSwitch.onBtnEvent(0, 0);
    networkSwitch.onServiceContrlEvent(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, nullptr, nullptr);
    networkSwitch.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, nullptr, nullptr);
    // Only the two calls from init are present.
    EXPECT_EQ(sim.radioCalls().size(), 2u) << "buttons, sessions and suspends write nothing";
    networkSwitch.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, nullptr, nullptr);
    networkSwitch.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    smart.onFreshBtnFunctionsEvent();
    // Each of the two resumes writes the 3G/4G pair again. The smart switch's refresh writes its
    // own WiFi word, "100 1".
    EXPECT_EQ(sim.radioCalls(), std::vector<std::string>({"010 1", "111 0", "010 1", "111 0", "010 1", "111 0",
                                                           "100 1", "111 0"}));

    // A position the EC refused is not stored as the radio state (a value
    // nothing else writes marks what was there), and the other position is
    // still tried.
    const std::wstring rf = L"Software\\Workhaven\\Quillmark\\RFECRAM\\";
    // Returns 0xFFFFFFFF when the value cannot be read, so a missing value is never mistaken for a
    // stored one.
    auto bit0 = [&](const wchar_t* position) {
        DWORD v = 0, size = sizeof v;
        return RegGetValueW(HKEY_LOCAL_MACHINE, (rf + position).c_str(), L"Bit0", RRF_RT_REG_DWORD, nullptr, &v,
                            &size) == ERROR_SUCCESS
                   ? v
                   : 0xFFFFFFFFu;
    };
    auto mark = [&](const wchar_t* position) {
        DWORD v = 7;
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, (rf + position).c_str(), L"Bit0", REG_DWORD, &v, sizeof v) ==
               ERROR_SUCCESS;
    };
    sim.reset();
    ASSERT_TRUE(mark(L"OffState") && mark(L"OnState"));
    // While radio writes fail, both setters return false and both marks stay at 7.
    sim.fail(hvnsim::OP_RADIO, true);
    EXPECT_FALSE(networkSwitch.setSwitchButtonOffStatus(L"Keep WiFi Only"));
    EXPECT_EQ(bit0(L"OffState"), 7u);
    EXPECT_FALSE(networkSwitch.setSwitchButtonOnStatus(L""));
    EXPECT_EQ(bit0(L"OnState"), 7u);
    size_t tried = sim.radioCalls().size();
    networkSwitch.execute();
    // The count grows by 2 while writes fail, so refused calls still reach the journal.
    EXPECT_EQ(sim.radioCalls().size(), tried + 2) << "both positions tried";
    EXPECT_EQ(bit0(L"OffState"), 7u);
    EXPECT_EQ(bit0(L"OnState"), 7u);
    sim.fail(hvnsim::OP_RADIO, false);
    EXPECT_TRUE(networkSwitch.setSwitchButtonOffStatus(L"Keep WiFi Only"));
    // Stored Bit0 is 1, the low bit of word 0x1 ("100") for WiFi.
    EXPECT_EQ(bit0(L"OffState"), 1u) << "a position the EC took is stored";
    gDevice = nullptr;
}

namespace {

// The trigger-mode setting of the keyboard-wedge tool, restored afterwards.
class TriggerSetting {
public:
    // Deleting the key in both the constructor and the destructor leaves no trigger key before or
    // after the test.
    TriggerSetting() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, Func0015UHFRFIDRead::TRIGGER_KEY); }
    ~TriggerSetting() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, Func0015UHFRFIDRead::TRIGGER_KEY); }
    // -1: no key; -2: the key without the value; else the value.
    void set(int value)
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, Func0015UHFRFIDRead::TRIGGER_KEY);
        if (value == -1)
            return;
        HKEY key = nullptr;
        // For -2, the key is created and nothing is written into it.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, Func0015UHFRFIDRead::TRIGGER_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
        if (value >= 0) {
            DWORD v = static_cast<DWORD>(value);
            RegSetValueExW(key, L"UHFRFIDTrigger", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        }
        RegCloseKey(key);
    }
};

// A reader program's view: the order in which the two events were set. It
// runs as an administrator and may make the events before the service.
class Reader {
public:
    Reader()
    {
        // These events are created owned by Administrators, as the reader program would create
        // them.
        for (int i = 0; i < 2; ++i)
            m_events[i] = kh_test::createEventAs(kh_test::kAdministratorsOwned,
                                                 i == 0 ? UHFRFIDReadCommunication::PRESS_EVENT_NAME
                                                        : UHFRFIDReadCommunication::RELEASE_EVENT_NAME);
        // Sets of earlier presses stay pending while any process keeps the events.
        ResetEvent(m_events[0]);
        ResetEvent(m_events[1]);
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this] {
            HANDLE all[3] = {m_events[0], m_events[1], m_stop};
            for (;;) {
                // With several handles signalled, the lowest index is returned, so a press set
                // together with a release is recorded first as 'P'. A stop, a timeout or a failure
                // ends the thread.
                DWORD r = WaitForMultipleObjects(3, all, FALSE, 10000);
                std::lock_guard<std::mutex> lock(m_lock);
                if (r == WAIT_OBJECT_0)
                    m_seen += 'P';
                else if (r == WAIT_OBJECT_0 + 1)
                    m_seen += 'R';
                else
                    return;
            }
        });
    }
    ~Reader()
    {
        SetEvent(m_stop);
        m_thread.join();
        for (HANDLE h : {m_events[0], m_events[1], m_stop})
            CloseHandle(h);
    }
    // Waits for N events in all.
    std::string seen(size_t n, DWORD timeoutMs = 5000)
    {
        kh_test::waitFor([&] {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_seen.size() >= n;
        }, timeoutMs);
        // The pause lets any extra event arrive, so an unexpected event shows as a longer string.
        // The result is returned even if the wait timed out.
        Sleep(100);
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }

private:
    HANDLE m_events[2];
    HANDLE m_stop;
    std::mutex m_lock;
    std::string m_seen;
    std::thread m_thread;
};

} // namespace

TEST_F(ScannerRadio, RfidReaderSeesEveryPressAndReleaseOnce)
{
    Reader reader;
    Func0015UHFRFIDRead rfid;
    ASSERT_TRUE(rfid.init());
    // Each event is seen before the next is set: two sets of one event that
    // the reader has not yet taken are one set, as for any reader.
    const struct {
        DWORD button, event;
        const char* seen;
    } steps[] = {{0, 1, "P"}, {0, 0, "PR"}, {1, 1, "PRP"}, {1, 0, "PRPR"}};
    // Steps alternate button types 0 and 1, and each waits for its event before the next step sets
    // another.
    for (const auto& step : steps) {
        rfid.onBtnEvent(step.button, step.event);
        EXPECT_EQ(reader.seen(strlen(step.seen)), step.seen);
    }
    rfid.unInit();
    rfid.onBtnEvent(0, 1);
    // After unInit no event is set, so the 500 ms wait runs out and the string stays "PRPR".
    EXPECT_EQ(reader.seen(5, 500), "PRPR") << "no events after the function ended";
}

TEST_F(ScannerRadio, RfidTriggerBitFollowsTheButtonInTriggerModeOnly)
{
    TriggerSetting setting;
    struct Case {
        const char* what;
        int setting;
        bool trigger;
    };
    // A key without the value counts as trigger mode, and only the value 1 turns it on; 0 and 2 do
    // not.
    const Case cases[] = {
        {"no key", -1, false},
        {"key without the value", -2, true},
        {"value 1", 1, true},
        {"value 0", 0, false},
        {"value 2", 2, false},
    };
    // Init runs once, so each press reads the setting as it stands at that moment.
    Func0015UHFRFIDRead rfid;
    ASSERT_TRUE(rfid.init());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setting.set(c.setting);
        sim.setEc(0x35, 0x40);
        rfid.onBtnEvent(0, 1);
        // In trigger mode a press sets bit 0 of EC byte 0x35, turning 0x40 into 0x41; the release
        // clears it again.
        EXPECT_EQ(sim.ec(0x35), c.trigger ? 0x41 : 0x40);
        rfid.onBtnEvent(0, 0);
        EXPECT_EQ(sim.ec(0x35), 0x40);
    }
    // A trigger bit the EC refuses fails the event.
    setting.set(1);
    // The result is discarded so that only the next press is judged.
    rfid.takeEventFailed();
    sim.fail(hvnsim::OP_EC_WRITE, true);
    rfid.onBtnEvent(0, 1);
    sim.fail(hvnsim::OP_EC_WRITE, false);
    EXPECT_TRUE(rfid.takeEventFailed());
    // A press whose event cannot be set leaves the bit alone, and fails.
    rfid.unInit();
    rfid.onBtnEvent(0, 1);
    EXPECT_TRUE(rfid.takeEventFailed());
    // The setting is still 1, yet the bit stays at 0x40.
    EXPECT_EQ(sim.ec(0x35), 0x40);
}

TEST_F(ScannerRadio, RfidControlFlagsAreHeldByTheFirstVariantOnly)
{
    sim.setEc(0x35, 0x81);
    Func0018UHFRFIDReadPure pure;
    ASSERT_TRUE(pure.init());
    // The pure variant leaves byte 0x35 unchanged on init, on resume and on unInit.
    EXPECT_EQ(sim.ec(0x35), 0x81);
    pure.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, nullptr, nullptr);
    pure.unInit();
    EXPECT_EQ(sim.ec(0x35), 0x81);

    Func0015UHFRFIDRead rfid;
    ASSERT_TRUE(rfid.init());
    // 0x81 | 0x22 is 0xA3, which sets bits 1 and 5.
    EXPECT_EQ(sim.ec(0x35), 0x81 | 0x22);
    // Byte 0x35 is reset to 0x81 first, so the next check shows that a suspend does not set the
    // flags again.
    sim.setEc(0x35, 0x81);
    rfid.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, nullptr, nullptr);
    EXPECT_EQ(sim.ec(0x35), 0x81);
    rfid.onServiceContrlEvent(SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, nullptr, nullptr);
    EXPECT_EQ(sim.ec(0x35), 0x81 | 0x22) << "a resume sets both again";
    rfid.unInit();
    // unInit clears both flags and keeps the other bits, giving 0x81.
    EXPECT_EQ(sim.ec(0x35), 0x81);

    sim.fail(hvnsim::OP_EC_WRITE, true);
    Func0015UHFRFIDRead failing;
    // With every EC write refused, init cannot set the flags and returns false.
    EXPECT_FALSE(failing.init()) << "a flag that cannot be set fails the start";
}
