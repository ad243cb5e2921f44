// The service host in process, with its status reports, start-up and
// forwarding replaced: the order of reports and what a control may reach
// while the global objects are built, after a failed start and after a stop.
#include "NamedObjectTrust.h"
#include "ServiceHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace {

// Shared state between the test body and the fake seams. The critical section guards the trace,
// through note and traceCopy, and the report vectors inside fakeReport. The test reads reports
// directly only once the start thread has returned, or after a quiet wait.
struct World {
    CRITICAL_SECTION cs;
    // Grows in step with exitCodes: each fakeReport call adds one entry to both, so index i of
    // either vector describes the same report.
    std::vector<std::pair<DWORD, DWORD>> reports; // state, check point
    std::vector<std::pair<DWORD, DWORD>> exitCodes; // Win32, service-specific
    DWORD failedStep = 0;
    std::vector<std::wstring> trace;
    bool built = false;  // the global objects exist
    bool initResult = true;
    // Left null, init runs straight through. Set to an unsignaled manual-reset event, it holds
    // fakeInit, and so the host's start-up, until the test signals it.
    HANDLE initGate = nullptr; // init waits for it when set
    // A manual-reset event, set on entry to fakeInit, so the test knows start-up is under way
    // before it sends any control.
    HANDLE initEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    World() { InitializeCriticalSection(&cs); }
    void note(const std::wstring& s)
    {
        EnterCriticalSection(&cs);
        trace.push_back(s);
        LeaveCriticalSection(&cs);
    }
    std::vector<std::wstring> traceCopy()
    {
        EnterCriticalSection(&cs);
        std::vector<std::wstring> t = trace;
        LeaveCriticalSection(&cs);
        return t;
    }
};
// The fakes are free functions with fixed signatures, so they reach the current test's World only
// through this pointer. SetUp sets it and TearDown clears it.
World* gWorld = nullptr;

// Keeps every reported status in order. It also checks that service type, accepted controls and
// wait hint hold the same values in every report, whatever the state. Returning TRUE tells the
// host the report succeeded.
BOOL WINAPI fakeReport(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS st)
{
    EnterCriticalSection(&gWorld->cs);
    gWorld->reports.emplace_back(st->dwCurrentState, st->dwCheckPoint);
    gWorld->exitCodes.emplace_back(st->dwWin32ExitCode, st->dwServiceSpecificExitCode);
    EXPECT_EQ(st->dwServiceType, 0x110u);
    EXPECT_EQ(st->dwControlsAccepted, 0xC5u);
    EXPECT_EQ(st->dwWaitHint, 0u);
    LeaveCriticalSection(&gWorld->cs);
    return TRUE;
}

// Signals entry before waiting on the gate, so the test's wait on initEntered ends while start-up
// is still held. "init" is noted only after the gate opens, so the trace shows init finishing
// before any forward.
bool fakeInit()
{
    SetEvent(gWorld->initEntered);
    if (gWorld->initGate)
        WaitForSingleObject(gWorld->initGate, INFINITE);
    // A failed init leaves built false, so any control forwarded afterwards fails the check in
    // fakeForward.
    gWorld->built = gWorld->initResult;
    gWorld->note(L"init");
    return gWorld->initResult;
}

// The host takes this as the failed step. The failed-start test expects it as service-specific
// exit code 5 beside ERROR_SERVICE_SPECIFIC_ERROR.
DWORD fakeFailureCode()
{
    return gWorld->failedStep;
}

void fakeUnInit()
{
    // Cleared first, so a control forwarded after clean-up trips the check in fakeForward.
    gWorld->built = false;
    gWorld->note(L"uninit");
}

void fakeForward(DWORD control, DWORD, LPVOID, LPVOID)
{
    // A control must only ever meet fully built objects.
    EXPECT_TRUE(gWorld->built) << "control " << control << " reached half-built or freed objects";
    // Traces the control's number; session change appears as "forward 14" and stop as "forward 1".
    gWorld->note(L"forward " + std::to_wstring(control));
}

// ServiceStart blocks until the service stops, so it runs on its own thread. "start returned"
// marks its end in the trace.
DWORD WINAPI startThread(void*)
{
    ServiceStart();
    gWorld->note(L"start returned");
    return 0;
}

// Carries one control code to a thread. run reads it through the pointer that controlAsync passes.
struct Control {
    DWORD code;
    static DWORD WINAPI run(void* p)
    {
        return ServiceCtrlHandler(static_cast<Control*>(p)->code, 0, nullptr, nullptr);
    }
};

class ServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWorld = &world;
        // Process id plus a per-test serial gives each test its own name, so named objects such as
        // the ready event never collide between tests or concurrent runs.
        name = L"KhHostTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
        resetServiceHostForTest(name.c_str());
        ServiceHostSeams& s = serviceHostSeams();
        // The real seams are kept before any is replaced, and TearDown puts them back.
        saved = s;
        s.reportStatus = fakeReport;
        s.globalInit = fakeInit;
        s.globalUnInit = fakeUnInit;
        s.forwardControl = fakeForward;
        s.startFailureCode = fakeFailureCode;
        s.pollMs = 20;
    }
    void TearDown() override
    {
        // Waits for the start thread before restoring the seams, so a host still running never
        // calls the real functions.
        if (starter) {
            WaitForSingleObject(starter, 10000);
            CloseHandle(starter);
        }
        serviceHostSeams() = saved;
        gWorld = nullptr;
    }
    void startService() { starter = CreateThread(nullptr, 0, startThread, nullptr, 0, nullptr); }
    HANDLE controlAsync(DWORD code)
    {
        // The thread keeps a pointer into controls, so each test reserves capacity first; a
        // reallocation on push_back would leave that pointer dangling.
        controls.push_back(Control{code});
        return CreateThread(nullptr, 0, Control::run, &controls.back(), 0, nullptr);
    }
    bool startReturned()
    {
        return WaitForSingleObject(starter, 10000) == WAIT_OBJECT_0;
    }
    bool readyEventSet()
    {
        // Opened with SYNCHRONIZE only and tested with a zero timeout. This gives false when the
        // event does not exist as well as when it is unsignaled.
        HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, serviceReadyEventName().c_str());
        bool set = h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        if (h)
            CloseHandle(h);
        return set;
    }

    static int serial;
    World world;
    std::wstring name;
    ServiceHostSeams saved{};
    HANDLE starter = nullptr;
    std::vector<Control> controls = std::vector<Control>();
};
int ServiceHostTest::serial = 0;

TEST_F(ServiceHostTest, RunsThenStopsWithReportsReadyEventAndForwarding)
{
    controls.reserve(4);
    startService();
    ASSERT_TRUE(kh_test::waitFor([&] { return readyEventSet(); }, 10000));
    EXPECT_EQ(serviceReadyEventName(), L"Global\\" + name + L"_Ready_Event___");
    // Interactive users may wait on it, not set or reset it.
    HANDLE modify = OpenEventW(EVENT_MODIFY_STATE, FALSE, serviceReadyEventName().c_str());
    // Opening for EVENT_MODIFY_STATE must fail with access denied.
    EXPECT_EQ(modify, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (modify)
        CloseHandle(modify);
    // The system owns it: the configuration program, opening it as it does,
    // takes it for the service's.
    HANDLE program = OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, serviceReadyEventName().c_str());
    EXPECT_NE(program, nullptr) << GetLastError();
    std::wstring reason;
    EXPECT_TRUE(program && ownedBySystemOrAdministrators(program, &reason)) << kh_test::utf8(reason);
    if (program)
        CloseHandle(program);
    // Both controls come from this thread, so the trace order shows each forwarded between init
    // and uninit.
    ServiceCtrlHandler(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
    ServiceCtrlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    ASSERT_TRUE(startReturned());
    EXPECT_FALSE(readyEventSet());
    EXPECT_EQ(world.traceCopy(), (std::vector<std::wstring>{L"init", L"forward 14", L"forward 1", L"uninit",
                                                            L"start returned"}));
    // Running and stopped carry check point 0, stop pending the counter.
    EXPECT_EQ(world.reports, (std::vector<std::pair<DWORD, DWORD>>{
                                 {SERVICE_RUNNING, 0}, {SERVICE_STOP_PENDING, 1}, {SERVICE_STOPPED, 0}}));
    for (const auto& codes : world.exitCodes)
        EXPECT_EQ(codes, std::make_pair(DWORD(0), DWORD(0)));
}

TEST_F(ServiceHostTest, ControlsDuringStartUpWaitUntilTheObjectsAreBuilt)
{
    controls.reserve(4);
    world.initGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    startService();
    ASSERT_EQ(WaitForSingleObject(world.initEntered, 10000), WAIT_OBJECT_0);
    HANDLE session = controlAsync(SERVICE_CONTROL_SESSIONCHANGE);
    // Spaces the two controls so session change reaches the host before stop.
    Sleep(50);
    HANDLE stop = controlAsync(SERVICE_CONTROL_STOP);
    // Gives any control the host failed to hold time to reach the fakes before the trace is
    // checked.
    Sleep(200);
    EXPECT_TRUE(world.traceCopy().empty()) << "a control went ahead of the start-up";
    EXPECT_TRUE(world.reports.empty()) << "running reported before the start-up succeeded";
    SetEvent(world.initGate);
    for (HANDLE h : {session, stop}) {
        EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    ASSERT_TRUE(startReturned());
    std::vector<std::wstring> t = world.traceCopy();
    // At least init, uninit and "start returned" plus one more entry; which forwards appear is not
    // fixed, but uninit must come exactly once.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0], L"init");
    EXPECT_EQ(t.back(), L"start returned");
    EXPECT_EQ(std::count(t.begin(), t.end(), L"uninit"), 1);
    EXPECT_EQ(world.reports.back().first, static_cast<DWORD>(SERVICE_STOPPED));
    CloseHandle(world.initGate);
}

TEST_F(ServiceHostTest, FailedStartStopsAndLaterControlsReachNothingAndDoNotHang)
{
    world.initResult = false;
    world.failedStep = 5;
    startService();
    ASSERT_TRUE(startReturned());
    EXPECT_FALSE(readyEventSet());
    // Never running; stopped names the failed step.
    EXPECT_EQ(world.reports, (std::vector<std::pair<DWORD, DWORD>>{{SERVICE_STOPPED, 0}}));
    EXPECT_EQ(world.exitCodes,
              (std::vector<std::pair<DWORD, DWORD>>{{DWORD(ERROR_SERVICE_SPECIFIC_ERROR), 5}}));
    // A stop after the failed start must not wait for a poll that ended.
    controls.reserve(2);
    // Must finish within 5 s on its own thread, so a hang fails the test instead of blocking it.
    HANDLE stop = controlAsync(SERVICE_CONTROL_STOP);
    EXPECT_EQ(WaitForSingleObject(stop, 5000), WAIT_OBJECT_0);
    CloseHandle(stop);
    ServiceCtrlHandler(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr);
    std::vector<std::wstring> t = world.traceCopy();
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::wstring& s) { return s.rfind(L"forward", 0) == 0; }),
              0);
}

TEST_F(ServiceHostTest, ControlsAfterStopReachNothingAndShutdownOnlyReportsStopped)
{
    startService();
    ASSERT_TRUE(kh_test::waitFor([&] { return readyEventSet(); }, 10000));
    // Shutdown reports stopped at once but leaves the ready event set.
    ServiceCtrlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, nullptr);
    EXPECT_EQ(world.reports.back(), std::make_pair(DWORD(SERVICE_STOPPED), DWORD(0)));
    EXPECT_TRUE(readyEventSet()); // shutdown cleans nothing up
    // The stop after shutdown is what lets ServiceStart return.
    ServiceCtrlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    ASSERT_TRUE(startReturned());
    // After the return, neither control is forwarded; the trace gains only one more "uninit".
    ServiceCtrlHandler(SERVICE_CONTROL_POWEREVENT, 0x8013, nullptr, nullptr);
    ServiceCtrlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    EXPECT_EQ(world.traceCopy(),
              (std::vector<std::wstring>{L"init", L"forward 5", L"forward 1", L"uninit", L"start returned", L"uninit"}));
}

} // namespace
