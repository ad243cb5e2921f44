// The button event source against the simulated device library in this
// process: order of events, the ring under back-pressure, stop and failures.
#include "CHVBuf.h"
#include "CHVButtonEvent.h"
#include "HvnApi64.h"
#include "HvnSimState.h"
#include "ModelTestSupport.h"
#include "MurmurletHelper.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The library reads its device name once, at its first call: set it before
// main so that this test program has a device of its own.
const std::wstring kSimName = L"KhBtnTest_" + std::to_wstring(GetCurrentProcessId());
const bool kNameSet = SetEnvironmentVariableW(L"HVNSIM_NAME", kSimName.c_str()) != FALSE;

typedef std::vector<std::pair<DWORD, DWORD>> Events;

// Records dispatched events; optionally blocks the first call until released.
struct Recorder {
    CRITICAL_SECTION cs;
    Events events;
    HANDLE release = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    Recorder() { InitializeCriticalSection(&cs); }
    ~Recorder()
    {
        CloseHandle(release);
        DeleteCriticalSection(&cs);
    }
    static void dispatch(DWORD index, DWORD value, void* context)
    {
        Recorder* r = static_cast<Recorder*>(context);
        WaitForSingleObject(r->release, INFINITE);
        EnterCriticalSection(&r->cs);
        r->events.emplace_back(index, value);
        LeaveCriticalSection(&r->cs);
    }
    Events snapshot()
    {
        EnterCriticalSection(&cs);
        Events e = events;
        LeaveCriticalSection(&cs);
        return e;
    }
    bool waitCount(size_t n, DWORD timeoutMs = 10000)
    {
        return kh_test::waitFor([&] { return snapshot().size() >= n; }, timeoutMs);
    }
};

class ButtonEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNameSet);
        ASSERT_TRUE(sim.open(kSimName));
        sim.lock();
        sim.reset();
        sim.shared()->journalCount = 0;
        sim.unlock();
        MurmurletHelper::setProgramPathForTest(L"C:\\nonexistent\\Murmurlet.exe");
        source.setDispatch(Recorder::dispatch, &recorder);
    }
    void TearDown() override { source.unInit(); }

    void push(const std::vector<DWORD>& words)
    {
        for (DWORD w : words)
            ASSERT_TRUE(sim.pushStatus(w));
    }
    DWORD pendingInLibrary()
    {
        sim.lock();
        DWORD n = sim.shared()->queueHead - sim.shared()->queueTail;
        sim.unlock();
        return n;
    }
    std::vector<std::string> journalCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& line : sim.journalLines())
            calls.push_back(line.substr(0, line.find('(')));
        return calls;
    }

    hvnsim::State sim;
    Recorder recorder;
    CHVButtonEvent source;
};

TEST_F(ButtonEventTest, EachChangedBitGivesOneEventInBitOrder)
{
    struct Case {
        const char* what;
        std::vector<DWORD> words;
        Events expected;
    };
    const Case cases[] = {
        {"two bits, then one at a time", {0x0, 0x5, 0x4, 0x0}, {{0, 1}, {2, 1}, {0, 0}, {2, 0}}},
        {"a repeated word gives nothing", {0x1, 0x1, 0x0, 0x0}, {{0, 1}, {0, 0}}},
        {"the top bit", {0x80000000, 0x0}, {{31, 1}, {31, 0}}},
        {"press and release swap in one word", {0x2, 0x1, 0x0}, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.events.clear();
        ASSERT_TRUE(source.init());
        push(c.words);
        ASSERT_TRUE(recorder.waitCount(c.expected.size()));
        Sleep(100); // nothing more may follow
        EXPECT_EQ(recorder.snapshot(), c.expected);
        source.unInit();
    }
}

TEST_F(ButtonEventTest, AllThirtyTwoBitsAscendAndStateStartsReleased)
{
    ASSERT_TRUE(source.init());
    push({0xFFFFFFFF});
    ASSERT_TRUE(recorder.waitCount(32));
    Events e = recorder.snapshot();
    for (DWORD i = 0; i < 32; ++i)
        EXPECT_EQ(e[i], std::make_pair(i, DWORD(1)));
    // After a restart the last states are cleared again: the held word presses anew.
    source.unInit();
    recorder.events.clear();
    ASSERT_TRUE(source.init());
    push({0x8});
    ASSERT_TRUE(recorder.waitCount(1));
    EXPECT_EQ(recorder.snapshot(), (Events{{3, 1}}));
}

TEST_F(ButtonEventTest, TwoHundredWordsWhileDispatchIsBlockedAllArriveInOrder)
{
    ASSERT_TRUE(source.init());
    ResetEvent(recorder.release);
    std::vector<DWORD> words;
    for (int i = 0; i < 200; ++i)
        words.push_back(i % 2 == 0 ? 0x1 : 0x0);
    push(words);
    // One word in dispatch, 128 in the ring, one in the library's callback
    // waiting for room: the rest stays with the library.
    EXPECT_TRUE(kh_test::waitFor([&] { return pendingInLibrary() == 200 - 1 - 128 - 1; }, 10000))
        << pendingInLibrary();
    Sleep(100);
    EXPECT_EQ(pendingInLibrary(), 70u);
    EXPECT_TRUE(recorder.snapshot().empty());
    SetEvent(recorder.release);
    ASSERT_TRUE(recorder.waitCount(200));
    Events e = recorder.snapshot();
    ASSERT_EQ(e.size(), 200u);
    for (size_t i = 0; i < e.size(); ++i)
        ASSERT_EQ(e[i], std::make_pair(DWORD(0), DWORD(i % 2 == 0 ? 1 : 0))) << i;
}

TEST_F(ButtonEventTest, StopEndsIdleThreadPromptlyAndUndoesInReverse)
{
    ASSERT_TRUE(source.init());
    Sleep(300); // the event thread is parked in its wait
    ULONGLONG t0 = GetTickCount64();
    source.unInit();
    // The thread wakes every 200 ms; a generous bound catches a wait that
    // never ends or sleeps far longer.
    EXPECT_LT(GetTickCount64() - t0, 2000u);
    EXPECT_EQ(journalCalls(),
              (std::vector<std::string>{"HvnApi_BtnDevice_Open", "HvnApi_BtnDevice_Register_CallBackFunc",
                                        "HvnApi_BtnDevice_EnableCombinationHotKey",
                                        "HvnApi_BtnDevice_UnRegister_CallBackFunc", "HvnApi_BtnDevice_Close"}));
    EXPECT_NE(sim.journalLines()[1].find("0xFFFFFFFF"), std::string::npos);
    // A word after the stop reaches nobody.
    push({0x1});
    Sleep(200);
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(ButtonEventTest, OpenOrRegisterFailureFailsInitAndUndoesOnlyWhatWasDone)
{
    struct Case {
        hvnsim::Op failing;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {hvnsim::OP_BTN_OPEN, {"HvnApi_BtnDevice_Open"}},
        {hvnsim::OP_BTN_REGISTER,
         {"HvnApi_BtnDevice_Open", "HvnApi_BtnDevice_Register_CallBackFunc", "HvnApi_BtnDevice_Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hvnsim::opName(c.failing));
        sim.lock();
        sim.reset();
        sim.shared()->journalCount = 0;
        sim.shared()->failMask = 1u << c.failing;
        sim.unlock();
        EXPECT_FALSE(source.init());
        source.unInit();
        source.unInit(); // twice is harmless
        EXPECT_EQ(journalCalls(), c.calls);
    }
}

// Calls whose failure does not stop the service still leave their line.
TEST_F(ButtonEventTest, RefusedHotKeyAndCloseAreLogged)
{
    struct Case {
        hvnsim::Op failing;
        const wchar_t* line;
    };
    const Case cases[] = {
        {hvnsim::OP_BTN_HOTKEY, L"CHVButtonEvent::init HvnApi_BtnDevice_EnableCombinationHotKey fail"},
        {hvnsim::OP_BTN_CLOSE, L"CHVButtonEvent::unInit HvnApi_BtnDevice_Close fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hvnsim::opName(c.failing));
        kh_model_test::LogMark mark;
        sim.lock();
        sim.shared()->failMask = 1u << c.failing;
        sim.unlock();
        EXPECT_TRUE(source.init());
        source.unInit();
        sim.lock();
        sim.shared()->failMask = 0;
        sim.unlock();
        EXPECT_TRUE(mark.has(c.line));
    }
}

// A library that refuses to unregister goes on calling the callback it was
// given: after the event source is freed, those calls must reach nothing.
TEST_F(ButtonEventTest, RefusedUnregisterLeavesLateCallbacksNothingToReach)
{
    kh_model_test::LogMark mark;
    auto owned = std::make_unique<CHVButtonEvent>();
    owned->setDispatch(Recorder::dispatch, &recorder);
    ASSERT_TRUE(owned->init());
    push({0x1});
    ASSERT_TRUE(recorder.waitCount(1));
    sim.lock();
    sim.shared()->failMask = 1u << hvnsim::OP_BTN_UNREGISTER;
    DWORD id = sim.shared()->registrationId;
    sim.unlock();
    owned->unInit();
    owned.reset();
    EXPECT_TRUE(mark.hasPrefix(L"CHVButtonEvent::unInit HvnApi_BtnDevice_UnRegister_CallBackFunc fail"));

    push({0x0, 0x2});
    bool dropped = kh_test::waitFor(
        [&] {
            std::vector<std::wstring> lines = mark.lines();
            return std::count_if(lines.begin(), lines.end(), [](const std::wstring& l) {
                       return l.rfind(L"CHVButtonEvent::hvnApiBtnCallBackFunc after unInit", 0) == 0;
                   }) == 2;
        },
        10000);
    EXPECT_TRUE(dropped) << "late callbacks went into the freed event source";
    EXPECT_EQ(recorder.snapshot().size(), 1u);
    // Only a library that is no longer stuck in a callback can be unregistered.
    sim.lock();
    sim.shared()->failMask = 0;
    sim.unlock();
    if (dropped) {
        EXPECT_TRUE(HvnApi_BtnDevice_UnRegister_CallBackFunc(id));
    }
}

// A full ring refuses every 10 ms retry: one line for the first refusal and
// one summary when space returns, not a line per retry.
TEST(CHVBufTest, FullRingLogsOnceAndSumsUpWhenSpaceReturns)
{
    kh_model_test::LogMark mark;
    CHVBuf buf;
    ASSERT_TRUE(buf.Init(4, 2));
    DWORD w = 7;
    ASSERT_TRUE(buf.AddData(&w, 4));
    ASSERT_TRUE(buf.AddData(&w, 4));
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(buf.AddData(&w, 4));
    ASSERT_TRUE(buf.GetData(&w, 4));
    ASSERT_TRUE(buf.AddData(&w, 4));
    std::vector<std::wstring> lines = mark.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::wstring& l) { return l.find(L"buf is full") != std::wstring::npos; }),
              1);
    EXPECT_TRUE(mark.has(L"CHVBuf::AddData space again after 50 refused adds while full"));
}

TEST(CHVBufTest, FillsRefusesWrapsAndKeepsTooLongEntries)
{
    CHVBuf buf;
    ASSERT_TRUE(buf.Init(4, 3));
    DWORD w = 0;
    EXPECT_FALSE(buf.GetData(&w, 4)); // empty
    for (DWORD i = 1; i <= 3; ++i)
        EXPECT_TRUE(buf.AddData(&i, 4));
    DWORD extra = 9;
    EXPECT_FALSE(buf.AddData(&extra, 4)); // full
    EXPECT_FALSE(buf.AddData(&extra, 5)); // longer than an entry
    EXPECT_EQ(WaitForSingleObject(buf.semaphore(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(buf.GetData(&w, 4));
    EXPECT_EQ(w, 1u);
    EXPECT_TRUE(buf.AddData(&extra, 4)); // wraps into the freed slot
    BYTE small[2] = {};
    EXPECT_FALSE(buf.GetData(small, 2)); // does not fit: stays queued
    EXPECT_EQ(buf.dataCount(), 3);
    for (DWORD expect : {2u, 3u, 9u}) {
        ASSERT_TRUE(buf.GetData(&w, 4));
        EXPECT_EQ(w, expect);
    }
    buf.UnInit();
    EXPECT_FALSE(buf.AddData(&extra, 4));
    EXPECT_EQ(buf.semaphore(), nullptr);
}

// The simulated library: one delivery thread, and unregistering waits for a
// callback in progress.
struct BlockingCallback {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    volatile LONG calls = 0;
    volatile LONG finished = 0;
    ~BlockingCallback()
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    static void call(DWORD, void* context)
    {
        BlockingCallback* b = static_cast<BlockingCallback*>(context);
        InterlockedIncrement(&b->calls);
        SetEvent(b->entered);
        WaitForSingleObject(b->release, INFINITE);
        InterlockedIncrement(&b->finished);
    }
};

TEST(SimulatedLibraryTest, UnregisterWaitsForTheCallbackInProgress)
{
    ASSERT_TRUE(kNameSet);
    hvnsim::State sim;
    ASSERT_TRUE(sim.open(kSimName));
    sim.lock();
    sim.reset();
    sim.unlock();
    BlockingCallback cb;
    DWORD id = HvnApi_BtnDevice_Register_CallBackFunc(BlockingCallback::call, &cb, 0xFFFFFFFF);
    ASSERT_GT(id, 0u);
    EXPECT_EQ(HvnApi_BtnDevice_Register_CallBackFunc(BlockingCallback::call, &cb, 0xFFFFFFFF), 0u);
    ASSERT_TRUE(sim.pushStatus(0x1));
    ASSERT_TRUE(sim.pushStatus(0x0));
    ASSERT_EQ(WaitForSingleObject(cb.entered, 10000), WAIT_OBJECT_0);
    Sleep(100);
    EXPECT_EQ(cb.calls, 1); // never two at once

    struct Unreg {
        DWORD id;
        static DWORD WINAPI run(void* p)
        {
            return HvnApi_BtnDevice_UnRegister_CallBackFunc(static_cast<Unreg*>(p)->id);
        }
    } unreg{id};
    HANDLE t = CreateThread(nullptr, 0, Unreg::run, &unreg, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(cb.release);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    DWORD result = 0;
    GetExitCodeThread(t, &result);
    CloseHandle(t);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(cb.finished, cb.calls);
    EXPECT_EQ(HvnApi_BtnDevice_UnRegister_CallBackFunc(id), FALSE);
}

} // namespace
