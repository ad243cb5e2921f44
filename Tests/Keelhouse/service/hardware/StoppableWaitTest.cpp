/*
 * Checks runUntilStopped, which returns the result of the callable it is given unless the stop
 * event is set first, and ProgramStartPermit, which is granted until signalServiceStopping is
 * called and holds that call back while a granted permit is alive. The stopping state is shared by
 * the whole process, so the permit test clears it before and after its checks.
 */
#include "ServiceStopping.h"
#include "StoppableWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

} // namespace

TEST(StoppableWait, StopEndsAWaitThatWouldNeverEnd)
{
    // The callable keeps its own copy of the shared pointer, so the event outlives this frame: the
    // abandoned run is still waiting on it after runUntilStopped has returned.
    auto never = std::make_shared<Event>();
    Event stop;
    std::thread stopper([&] {
        Sleep(200);
        SetEvent(stop.h);
    });
    bool result = runUntilStopped(
        [never] {
            WaitForSingleObject(never->h, INFINITE);
            return true;
        },
        stop.h, L"hung program");
    stopper.join();
    EXPECT_FALSE(result);
    SetEvent(never->h); // lets the abandoned run end
}

TEST(StoppableWait, ResultPassesThroughAndASetStopStartsNothing)
{
    Event stop;
    EXPECT_TRUE(runUntilStopped([] { return true; }, stop.h, L"a"));
    EXPECT_FALSE(runUntilStopped([] { return false; }, stop.h, L"b"));
    // A null stop handle means there is nothing to stop on, and the result passes through.
    EXPECT_TRUE(runUntilStopped([] { return true; }, nullptr, L"c"));
    SetEvent(stop.h);
    std::atomic<bool> ran(false);
    // With the stop already set, false comes back without the callable ever running.
    EXPECT_FALSE(runUntilStopped(
        [&ran] {
            ran = true;
            return true;
        },
        stop.h, L"d"));
    EXPECT_FALSE(ran);
}

// A start that was under way when the stop came finishes before the stop goes
// on; after the stop nothing starts until the next start-up clears it.
TEST(ProgramStartPermit, StopWaitsForAStartUnderWayAndThenRefusesNewOnes)
{
    clearServiceStopping();
    auto underWay = std::make_unique<ProgramStartPermit>();
    ASSERT_TRUE(underWay->granted());
    std::atomic<bool> stopped(false);
    std::thread stopper([&] {
        signalServiceStopping();
        stopped = true;
    });
    // 300 ms gives the stopper time to finish if nothing holds it back.
    Sleep(300);
    EXPECT_FALSE(stopped) << "the stop went on while a start was under way";
    underWay.reset();
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(ProgramStartPermit().granted());
    clearServiceStopping();
    EXPECT_TRUE(ProgramStartPermit().granted());
}
