/*
 * Tests the EETI PCAP touch utility and HvnTouchControl against a simulated HID library run by
 * hiddsim::Controller. The whole suite shares one DebugLog and one simulator. Before each test (or
 * each table case, by an explicit SetUp() call), the utility's static state and the simulator are
 * reset and the log is marked. Each test drives the utility's static operations, then checks three
 * things: return values, expected log lines, and the simulator's journal of library calls. When a
 * test compares the journal size before and after a call, an equal size proves the utility did not
 * call the library.
 */
#include "EETIPCAPTouchUtil.h"
#include "HIDdAPISim.h"
#include "HvnTouchControl.h"
#include "TouchTestLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

// Keeps, in order, the lines whose start equals prefix. A line shorter than prefix compares
// unequal and is dropped. An empty prefix keeps every line.
std::vector<std::string> grep(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

// Formats a handle with %p so that expected log lines can embed it. When _snwprintf truncates, it
// need not write a terminator, so index 31 is set by hand.
std::wstring handleText(HANDLE h)
{
    wchar_t buf[32];
    _snwprintf(buf, 31, L"%p", h);
    buf[31] = L'\0';
    return buf;
}

class EETITouch : public ::testing::Test {
protected:
    // Adding the process ID gives each concurrently running test process a differently named
    // simulator. If open fails, ASSERT_TRUE returns from this function.
    static void SetUpTestSuite()
    {
        s_log = new touch_test::DebugLog();
        ASSERT_TRUE(s_sim.open(L"touchtest_" + std::to_wstring(GetCurrentProcessId())));
    }
    static void TearDownTestSuite()
    {
        delete s_log;
        s_log = nullptr;
    }
    // Runs before each test. The table-driven tests also call it per case, so every case starts
    // with an uninitialised utility and a fresh simulator.
    void SetUp() override
    {
        EETIPCAPTouchUtil::resetForTest();
        s_sim.reset();
        s_log->mark();
    }

    static touch_test::DebugLog* s_log;
    static hiddsim::Controller s_sim;
};

touch_test::DebugLog* EETITouch::s_log = nullptr;
hiddsim::Controller EETITouch::s_sim;

} // namespace

// Callers link by ordinal: the stand-in exports no names, and the test program's
// import table names HIDdAPI.dll by ordinal only.
TEST_F(EETITouch, LibraryIsImportedByOrdinalOnly)
{
    // HIDdAPI.dll is an import of this program, so it is already loaded here.
    HMODULE dll = GetModuleHandleW(L"HIDdAPI.dll");
    ASSERT_NE(dll, nullptr);
    // Lookup by name must fail while lookup by ordinal 2 must succeed.
    EXPECT_EQ(GetProcAddress(dll, "OpenHIDDevice"), nullptr);
    EXPECT_NE(GetProcAddress(dll, MAKEINTRESOURCEA(2)), nullptr);

    // Walks this program's own import table: from the image base, e_lfanew gives the 64-bit NT
    // headers, and the import data directory gives the descriptor array. The array ends at a
    // descriptor whose Name is zero.
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
        base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    std::set<unsigned> ordinals;
    bool byName = false;
    for (; imp->Name; ++imp) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + imp->Name), "HIDdAPI.dll") != 0)
            continue;
        // OriginalFirstThunk is the lookup table that loading leaves unchanged. It ends at a zero
        // entry.
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imp->OriginalFirstThunk); t->u1.Ordinal; ++t) {
            // The high bit marks an import by ordinal, and IMAGE_ORDINAL64 keeps its low 16 bits.
            // Any entry without that bit is an import by name.
            if (IMAGE_SNAP_BY_ORDINAL64(t->u1.Ordinal))
                ordinals.insert(static_cast<unsigned>(IMAGE_ORDINAL64(t->u1.Ordinal)));
            else
                byName = true;
        }
    }
    EXPECT_FALSE(byName);
    // The set must match exactly, so importing one more or one fewer ordinal also fails.
    EXPECT_EQ(ordinals, (std::set<unsigned>{1, 2, 3, 38, 39, 49, 82}));
}

// Without a usable controller the first use fails for good: no later operation
// calls the library again.
TEST_F(EETITouch, FailureAtFirstUseIsSticky)
{
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        LONG failEnumerate;
        LONG openFailures;
        std::wstring line;
    };
    const Case cases[] = {
        {"no device", {}, 0, 0, L"EETIPCAPTouchController::init m_DeviceCnt[0] <= 0, do not enumerate any device"},
        {"enumeration fails", {"dev"}, 1, 0, L"EETIPCAPTouchController::init EnumerateHidDevices fail"},
        {"open fails", {"dev"}, 0, -1, L"EETIPCAPTouchUtil::init m_eetiPCAPTouchController.openDevice fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TEST_F runs SetUp once per test, so each case resets state itself.
        SetUp();
        s_sim.setDevices(c.devices);
        s_sim.set([&](hiddsim::State& s) {
            s.failEnumerate = c.failEnumerate;
            s.openFailures = c.openFailures;
        });
        // isReady is the first use, so this call runs the failing initialisation.
        EXPECT_FALSE(EETIPCAPTouchUtil::isReady());
        EXPECT_EQ(EETIPCAPTouchUtil::initState(), EETI_PCAP_TOUCH_INIT_STATE_FAIL);
        EXPECT_TRUE(s_log->has(c.line));
        // The failures are cleared next, so any later library call would succeed and grow the
        // journal. An unchanged size therefore shows that nothing was retried.
        size_t calls = s_sim.journal().size();

        s_sim.set([](hiddsim::State& s) { s.failEnumerate = 0, s.openFailures = 0; });
        EXPECT_FALSE(EETIPCAPTouchUtil::setTouchState(1));
        // The sentinel 7 shows that a failed getTouchState leaves its output untouched.
        BYTE mode = 7;
        EXPECT_FALSE(EETIPCAPTouchUtil::getTouchState(&mode));
        EXPECT_EQ(mode, 7);
        EXPECT_FALSE(EETIPCAPTouchUtil::setAPenScan(1));
        EXPECT_FALSE(EETIPCAPTouchUtil::ex5960SetWorkingMode(0));
        EXPECT_FALSE(EETIPCAPTouchUtil::isReady());
        for (const wchar_t* l : {L"EETIPCAPTouchUtil::setTouchState, init fail", L"EETIPCAPTouchUtil::getTouchState, init fail",
                                 L"EETIPCAPTouchUtil::setAPenScan, init fail",
                                 L"EETIPCAPTouchUtil::ex5960SetWorkingMode, init fail"})
            EXPECT_TRUE(s_log->has(l)) << std::string(l, l + wcslen(l));
        EXPECT_EQ(s_sim.journal().size(), calls);
    }
}

// Of seven devices the first five are kept and the first is opened; a name that
// does not fit an entry is left out rather than cut to some other name.
TEST_F(EETITouch, KeepsFiveDevicesAndOpensTheFirst)
{
    // names[0] is 512 characters, too long for an entry, so it is skipped. names[1] to names[5]
    // fill the five slots, and names[6] and names[7] are dropped. 65 and 66 are the in and out
    // report lengths the simulator reports.
    std::vector<std::string> names = {std::string(512, 'L')};
    for (int i = 1; i <= 7; ++i)
        names.push_back("\\\\?\\hid#vid_0eef&pid_c00" + std::to_string(i));
    s_sim.setDevices(names, 65, 66);
    ASSERT_TRUE(EETIPCAPTouchUtil::isReady());

    const EETIPCAPTouchController& c = EETIPCAPTouchUtil::m_eetiPCAPTouchController;
    ASSERT_EQ(c.deviceCount(), 5);
    EXPECT_STREQ(c.device(0).szDeviceName, names[1].c_str());
    EXPECT_STREQ(c.device(4).szDeviceName, names[5].c_str());
    EXPECT_EQ(c.device(4).ulInLength, 65u);
    EXPECT_EQ(c.device(4).ulOutLength, 66u);
    EXPECT_TRUE(s_log->has(L"EnumerateHidDevicesCallback szDeviceName:\\\\?\\hid#vid_0eef&pid_c001 ulInLength:65 "
                           L"ulOutLength:66"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchController::init success, m_DeviceCnt: 5"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::init m_eetiPCAPTouchController.init success"));
    // The handle in the log must match handleText's %p rendering.
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchController::openDevice, OpenHIDDevice success, m_hFirstDeviceHandle:" +
                           handleText(c.handle())));
    // Exactly one open, and it is of names[1], the first kept entry.
    EXPECT_EQ(grep(s_sim.journal(), "OpenHIDDevice"),
              std::vector<std::string>{"OpenHIDDevice ok name=" + names[1] + " in=65 out=66"});

    // Later uses reuse the handle: no second enumeration or open.
    EXPECT_TRUE(EETIPCAPTouchUtil::setTouchState(0));
    EXPECT_EQ(grep(s_sim.journal(), "EnumerateHidDevices").size(), 1u);
    EXPECT_EQ(grep(s_sim.journal(), "OpenHIDDevice").size(), 1u);
}

TEST_F(EETITouch, OperationsReachTheControllerAndCheckTheirArguments)
{
    s_sim.setDevices({"dev0"});
    ASSERT_TRUE(EETIPCAPTouchUtil::setTouchState(0));
    ASSERT_TRUE(EETIPCAPTouchUtil::setAPenScan(0));
    ASSERT_TRUE(EETIPCAPTouchUtil::ex5960SetWorkingMode(0x2000));
    BYTE mode = 9;
    ASSERT_TRUE(EETIPCAPTouchUtil::getTouchState(&mode));
    EXPECT_EQ(mode, 0);
    // The snapshot is the simulator's own record, so it shows what actually reached the library,
    // not what the utility believes.
    hiddsim::State* s = new hiddsim::State(s_sim.snapshot());
    EXPECT_EQ(s->touchMode, 0);
    EXPECT_EQ(s->penScan, 0);
    EXPECT_EQ(s->workingMode, 0x2000);
    delete s;
    // The controller keeps its own copy of the last working mode that was set.
    EXPECT_EQ(EETIPCAPTouchUtil::m_eetiPCAPTouchController.workingMode(), 0x2000);
    // Only the touch-state calls are journalled with a PCAP prefix. The pen-scan and working-mode
    // calls appear under other names.
    EXPECT_EQ(grep(s_sim.journal(), "PCAP"),
              (std::vector<std::string>{"PCAPSetTouchState ok type=2 mode=0", "PCAPGetTouchState ok type=2"}));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::setTouchState success, mode: 0"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::getTouchState success, mode: 0"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::setAPenScan success, state: 0"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::ex5960SetWorkingMode success, mode: 8192"));

    // Out-of-range arguments are refused after the initialisation, without a library call.
    size_t calls = s_sim.journal().size();
    // Touch state and pen scan accept only 0 and 1. The working mode accepts 0 and 0x2000, so
    // 0x2001 (logged as 8193) and 0x1000 are refused.
    EXPECT_FALSE(EETIPCAPTouchUtil::setTouchState(2));
    EXPECT_FALSE(EETIPCAPTouchUtil::setAPenScan(2));
    EXPECT_FALSE(EETIPCAPTouchUtil::ex5960SetWorkingMode(0x2001));
    EXPECT_FALSE(EETIPCAPTouchUtil::ex5960SetWorkingMode(0x1000));
    EXPECT_EQ(s_sim.journal().size(), calls);
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::setTouchState, input parameter mode[2] fail"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::setAPenScan, input parameter state[2] fail"));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::ex5960SetWorkingMode, input parameter mode[8193] fail"));

    // A failing library call keeps the handle, the state and the last working mode.
    s_sim.set([](hiddsim::State& st) { st.failSetTouch = st.failGetTouch = st.failPenScan = st.failWorkingMode = 1; });
    HANDLE h = EETIPCAPTouchUtil::m_eetiPCAPTouchController.handle();
    EXPECT_FALSE(EETIPCAPTouchUtil::setTouchState(1));
    EXPECT_FALSE(EETIPCAPTouchUtil::getTouchState(&mode));
    EXPECT_FALSE(EETIPCAPTouchUtil::setAPenScan(1));
    EXPECT_FALSE(EETIPCAPTouchUtil::ex5960SetWorkingMode(0));
    // A failed call neither closes the handle nor changes the init state or the cached working
    // mode of 0x2000.
    EXPECT_EQ(EETIPCAPTouchUtil::m_eetiPCAPTouchController.handle(), h);
    EXPECT_EQ(EETIPCAPTouchUtil::initState(), EETI_PCAP_TOUCH_INIT_STATE_SUCCESS);
    EXPECT_EQ(EETIPCAPTouchUtil::m_eetiPCAPTouchController.workingMode(), 0x2000);
    std::wstring ht = handleText(h);
    for (const std::wstring& l :
         {L"EETIPCAPTouchController::setTouchState, PCAPSetTouchState fail, m_hFirstDeviceHandle:" + ht + L", mode:1",
          std::wstring(L"EETIPCAPTouchUtil::setTouchState, m_eetiPCAPTouchController.setTouchState fail"),
          L"EETIPCAPTouchController::getTouchState, PCAPGetTouchState fail, m_hFirstDeviceHandle:" + ht,
          L"EETIPCAPTouchController::setAPenScan, SetAPenScan fail, m_hFirstDeviceHandle:" + ht + L", state:1",
          L"EETIPCAPTouchController::ex5960SetWorkingMode, EX5960SetWorkingMode fail, m_hFirstDeviceHandle:" + ht +
              L", mode:0",
          std::wstring(L"EETIPCAPTouchUtil::ex5960SetWorkingMode, m_eetiPCAPTouchController.ex5960SetWorkingMode fail")})
        EXPECT_TRUE(s_log->has(l)) << std::string(l.begin(), l.end());
}

// A closed device is opened again by the next use or by a re-open, from the
// table of the first enumeration; a failed re-open is sticky until the next one.
TEST_F(EETITouch, CloseAndReopenUseTheFirstEnumeration)
{
    // After a close, the state is CLOSED, the handle is null, and the simulator reports no open
    // device (-1).
    s_sim.setDevices({"dev0"});
    ASSERT_TRUE(EETIPCAPTouchUtil::isReady());
    EETIPCAPTouchUtil::closeDevice();
    EXPECT_EQ(EETIPCAPTouchUtil::initState(), EETI_PCAP_TOUCH_INIT_STATE_CLOSED);
    EXPECT_EQ(EETIPCAPTouchUtil::m_eetiPCAPTouchController.handle(), nullptr);
    EXPECT_EQ(s_sim.snapshot().openDevice, -1);
    // The next operation reopens on its own, logged as an init re-open.
    EXPECT_TRUE(EETIPCAPTouchUtil::setAPenScan(1));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::init re-open m_eetiPCAPTouchController.openDevice success"));

    // The device goes away while the display is off.
    EETIPCAPTouchUtil::closeDevice();
    // With the device list empty, reopenDevice fails and sets FAIL. Even after the device returns,
    // operations refuse until reopenDevice is called again explicitly.
    s_sim.setDevices({});
    EXPECT_FALSE(EETIPCAPTouchUtil::reopenDevice());
    EXPECT_EQ(EETIPCAPTouchUtil::initState(), EETI_PCAP_TOUCH_INIT_STATE_FAIL);
    s_sim.setDevices({"dev0"});
    EXPECT_FALSE(EETIPCAPTouchUtil::setTouchState(1));
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::setTouchState, init fail"));
    EXPECT_TRUE(EETIPCAPTouchUtil::reopenDevice());
    EXPECT_TRUE(s_log->has(L"EETIPCAPTouchUtil::reopenDevice m_eetiPCAPTouchController.openDevice success"));
    EXPECT_TRUE(EETIPCAPTouchUtil::setTouchState(1));
    // Every reopen uses the table of the first enumeration, so the library was enumerated only
    // once.
    EXPECT_EQ(grep(s_sim.journal(), "EnumerateHidDevices").size(), 1u);

    // An open that fails for a while succeeds on the try after.
    EETIPCAPTouchUtil::closeDevice();
    // The first three opens fail. tries counts reopenDevice calls, so success comes on call 4. The
    // cap of 10 ends the loop if reopening never succeeds.
    s_sim.set([](hiddsim::State& s) { s.openFailures = 3; });
    int tries = 1;
    while (!EETIPCAPTouchUtil::reopenDevice() && tries < 10)
        ++tries;
    EXPECT_EQ(tries, 4);
}

TEST_F(EETITouch, TouchControlSwitchesTheWayItsTypeSays)
{
    s_sim.setDevices({"dev0"});
    struct Case {
        DWORD type;
        bool on;
        const char* call; // expected library call, "" for none
    };
    // Working mode is inverted: off writes 0x2000 and on writes 0. Touch state writes mode 0 for
    // off and 1 for on. NONE makes no library call.
    const Case cases[] = {
        {TOUCH_CONTROL_PCAP_WORKING_MODE, false, "EX5960SetWorkingMode ok mode=0x2000"},
        {TOUCH_CONTROL_PCAP_WORKING_MODE, true, "EX5960SetWorkingMode ok mode=0x0"},
        {TOUCH_CONTROL_PCAP_TOUCH_STATE, false, "PCAPSetTouchState ok type=2 mode=0"},
        {TOUCH_CONTROL_PCAP_TOUCH_STATE, true, "PCAPSetTouchState ok type=2 mode=1"},
        {TOUCH_CONTROL_NONE, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        HvnTouchControl tc;
        tc.init(c.type);
        EXPECT_TRUE(tc.m_initSuccess);
        // Clearing the journal after init leaves only the calls made by enable.
        s_sim.clearJournal();
        EXPECT_TRUE(tc.enable(c.on));
        std::vector<std::string> j = s_sim.journal();
        EXPECT_EQ(j, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }

    // The unknown type 7 passes init, but enable refuses it and logs the type.
    HvnTouchControl odd;
    odd.init(7);
    EXPECT_TRUE(odd.m_initSuccess);
    EXPECT_FALSE(odd.enable(true));
    EXPECT_TRUE(s_log->has(L"HvnTouchControl::enable m_touchControlType(7) fail"));

    s_sim.set([](hiddsim::State& s) { s.failWorkingMode = 1; });
    HvnTouchControl failing;
    failing.init(TOUCH_CONTROL_PCAP_WORKING_MODE);
    // enable(false) asks for working mode 0x2000, logged in decimal as 8192.
    EXPECT_FALSE(failing.enable(false));
    EXPECT_TRUE(s_log->has(
        L"HvnTouchControl::pcapWorkingModeEnable, EETIPCAPTouchUtil::ex5960SetWorkingMode fail, workingMode:8192"));
}

TEST_F(EETITouch, TouchControlWithoutControllerFailsAtOnce)
{
    HvnTouchControl tc;
    // No devices were set after the reset, so init finds no controller, as the log line confirms.
    tc.init(TOUCH_CONTROL_PCAP_TOUCH_STATE);
    EXPECT_FALSE(tc.m_initSuccess);
    EXPECT_TRUE(s_log->has(L"HvnTouchControl::init fail, EETI PCAP Touch does not exist"));
    size_t calls = s_sim.journal().size();
    EXPECT_FALSE(tc.enable(false));
    EXPECT_TRUE(s_log->has(L"HvnTouchControl::enable fail m_initSuccess=false"));
    EXPECT_EQ(s_sim.journal().size(), calls);

    // TOUCH_CONTROL_NONE enables successfully even without a controller.
    HvnTouchControl none;
    none.init(TOUCH_CONTROL_NONE);
    EXPECT_TRUE(none.enable(false));
}
