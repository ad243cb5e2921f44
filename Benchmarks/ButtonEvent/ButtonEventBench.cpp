// Time from a status word entering the simulated device library to the
// dispatch callback, beside a bare event-pair round trip of the same run.
#include "CHVButtonEvent.h"
#include "HvnSimState.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int WORDS = 10000;

LARGE_INTEGER gFreq;
LONGLONG gDispatchedAt = 0;
HANDLE gDispatched = nullptr;

LONGLONG now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double micros(LONGLONG ticks)
{
    return ticks * 1e6 / static_cast<double>(gFreq.QuadPart);
}

void dispatch(DWORD, DWORD, void*)
{
    gDispatchedAt = now();
    SetEvent(gDispatched);
}

struct Pair {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    static DWORD WINAPI echo(void* p)
    {
        Pair* pair = static_cast<Pair*>(p);
        for (int i = 0; i < WORDS; ++i) {
            WaitForSingleObject(pair->ping, INFINITE);
            SetEvent(pair->pong);
        }
        return 0;
    }
};

struct Stats {
    double p50, p99;
};

Stats stats(std::vector<LONGLONG> v)
{
    std::sort(v.begin(), v.end());
    return {micros(v[v.size() / 2]), micros(v[v.size() * 99 / 100])};
}

} // namespace

int wmain()
{
    QueryPerformanceFrequency(&gFreq);
    std::wstring name = L"KhBench_" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"HVNSIM_NAME", name.c_str());
    hvnsim::State sim;
    if (!sim.open(name)) {
        fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }
    gDispatched = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    // Baseline: one event to another thread and one back.
    Pair pair;
    HANDLE echo = CreateThread(nullptr, 0, Pair::echo, &pair, 0, nullptr);
    std::vector<LONGLONG> roundTrips;
    roundTrips.reserve(WORDS);
    for (int i = 0; i < WORDS; ++i) {
        LONGLONG t0 = now();
        SetEvent(pair.ping);
        WaitForSingleObject(pair.pong, INFINITE);
        roundTrips.push_back(now() - t0);
    }
    WaitForSingleObject(echo, INFINITE);
    CloseHandle(echo);

    CHVButtonEvent source;
    source.setDispatch(dispatch, nullptr);
    if (!source.init()) {
        fprintf(stderr, "the button event source did not start\n");
        return 1;
    }
    std::vector<LONGLONG> latencies;
    latencies.reserve(WORDS);
    int lost = 0;
    for (int i = 0; i < WORDS; ++i) {
        LONGLONG t0 = now();
        sim.pushStatus(i % 2 == 0 ? 0x1 : 0x0);
        if (WaitForSingleObject(gDispatched, 5000) != WAIT_OBJECT_0) {
            ++lost;
            continue;
        }
        latencies.push_back(gDispatchedAt - t0);
    }
    source.unInit();
    sim.close();
    DeleteFileW(hvnsim::statePath(name).c_str());
    if (latencies.empty()) {
        fprintf(stderr, "no word arrived\n");
        return 1;
    }

    Stats base = stats(roundTrips);
    Stats word = stats(latencies);
    printf("%d status words, %d lost\n", WORDS, lost);
    printf("%-34s %10s %10s\n", "", "p50 us", "p99 us");
    printf("%-34s %10.1f %10.1f\n", "event-pair round trip (baseline)", base.p50, base.p99);
    printf("%-34s %10.1f %10.1f\n", "status word to dispatch callback", word.p50, word.p99);
    printf("%-34s %10.2f %10.2f\n", "ratio", word.p50 / base.p50, word.p99 / base.p99);
    return lost == 0 ? 0 : 1;
}
