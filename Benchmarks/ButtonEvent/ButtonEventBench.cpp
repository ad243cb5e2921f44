// The whole press road: a status word entering the simulated device library,
// through the event source and its ring, the dispatch with its work
// environment, the device object and the function manager, to the function
// object's event operation. Each measured word alternates with a bare
// event-pair round trip, so that a busy moment of the machine hits both.
//
// The words go in blocks, quiet and busy in turn: in a busy block a user's
// program stores its six button records every 50 ms, as the configuration
// program does, and the refresh that anyone may ask for runs every 200 ms.
// The busy road is given as a ratio to the quiet one of the same run.
#include "CHVButtonEvent.h"
#include "CQMXml.h"
#include "CWorkEnvironment.h"
#include "Device.h"
#include "FuncBase.h"
#include "FuncMgr.h"
#include "GloabInit.h"
#include "HvnSimState.h"
#include "QMReg.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const int WORDS = 10000;
const int BLOCK = 250; // words of one kind in a row
const DWORD PROBE_CODE = 0x06;
const DWORD BUTTONS = 6;

LARGE_INTEGER gFreq;
LONGLONG gReachedAt = 0;
HANDLE gReached = nullptr;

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

// The end of the road: the function object's event operation.
class ProbeFunc : public FuncBase {
public:
    void onBtnEvent(DWORD, DWORD) override
    {
        gReachedAt = now();
        SetEvent(gReached);
    }
};

class ProbeMgr : public FuncMgr {
protected:
    FuncBase* createFunc(DWORD code) override { return code == PROBE_CODE ? new ProbeFunc() : nullptr; }
};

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

double cpuMicros()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return (k.QuadPart + u.QuadPart) / 10.0;
}

// Six buttons on bits 0-5 whose records all name the probe function; the
// words press and release button 1.
bool buildRoad(DeviceInfo& info)
{
    std::unique_ptr<FuncData> f(new FuncData());
    f->Id = 1;
    f->FunctionCode = PROBE_CODE;
    f->Name = L"Probe";
    CQMXml& xml = CQMXml::getInstance();
    xml.m_functions.clear();
    xml.m_deviceButtons.clear();
    xml.m_functions.push_back(std::move(f));
    for (DWORD id = 1; id <= BUTTONS; ++id) {
        std::unique_ptr<DeviceButton> b(new DeviceButton());
        b->Id = id;
        b->ButtonEvent = id - 1;
        for (DefaultConfiguration& dc : b->DefaultConfigurations)
            dc.FunctionId = 1;
        xml.m_deviceButtons.push_back(std::move(b));
    }
    copyFixedText(gQMSettings.settingBased, L"Device");
    copyFixedText(info.modelName, L"QM-T10");

    const DeviceFileTrust administratorsFile(L"C:\\svc\\Quillmark.xml", L"");
    gDevice = DeviceFactory().create(&info, administratorsFile);
    if (gDevice == nullptr || !gDevice->init())
        return false;
    gFuncMgr = new ProbeMgr();
    return gFuncMgr->init(L"1", L"1", L"1", xml.m_functions, administratorsFile) && CWorkEnvironment::getInstance().Init();
}

// The busy blocks' load: a user's program storing its records and the
// refresh, each on a thread of its own, working only while BUSY is set.
struct Load {
    std::wstring productKey;
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    std::atomic<int> working{0};
    std::atomic<long> stores{0};
    std::atomic<long> refreshes{0};

    // As the configuration program stores a record: into a new key.
    void store(DWORD button, long round)
    {
        const std::wstring key = productKey + L"\\CurrentFunction\\Normal\\Button" + std::to_wstring(button);
        RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            return;
        const std::wstring name = L"Probe";
        const std::wstring parameter = round % 2 ? L"odd" : L"even";
        const std::wstring none;
        RegSetValueExW(h, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
        RegSetValueExW(h, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&PROBE_CODE), 4);
        RegSetValueExW(h, L"AppPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(none.c_str()), sizeof(wchar_t));
        RegSetValueExW(h, L"AppParameter", 0, REG_SZ, reinterpret_cast<const BYTE*>(parameter.c_str()),
                       static_cast<DWORD>((parameter.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
    static DWORD WINAPI writer(void* p)
    {
        Load* load = static_cast<Load*>(p);
        for (long round = 0; !load->stop.load(); ++round) {
            if (!load->busy.load()) {
                Sleep(5);
                continue;
            }
            ++load->working;
            for (DWORD b = 1; b <= BUTTONS; ++b)
                load->store(b, round);
            ++load->stores;
            --load->working;
            Sleep(50);
        }
        return 0;
    }
    // What the listener runs when the refresh event is set.
    static DWORD WINAPI refresher(void* p)
    {
        Load* load = static_cast<Load*>(p);
        while (!load->stop.load()) {
            if (!load->busy.load()) {
                Sleep(5);
                continue;
            }
            ++load->working;
            gDevice->onFreshBtnFunctionsEvent();
            gFuncMgr->onFreshBtnFunctionsEvent();
            ++load->refreshes;
            --load->working;
            Sleep(200);
        }
        return 0;
    }
    // Ends the busy block: no store or refresh reaches into the quiet one.
    bool quieten()
    {
        busy.store(false);
        ULONGLONG deadline = GetTickCount64() + 10000;
        while (working.load() != 0) {
            if (GetTickCount64() > deadline) {
                fprintf(stderr, "a store or refresh did not end within 10 s\n");
                return false;
            }
            Sleep(1);
        }
        return true;
    }
};

} // namespace

int wmain()
{
    QueryPerformanceFrequency(&gFreq);
    std::wstring unique = std::to_wstring(GetCurrentProcessId());
    std::wstring name = L"KhBench_" + unique;
    std::wstring productKey = L"Software\\Workhaven\\QmBench_" + unique;
    QMReg::setProductKeyForTest(productKey.c_str());
    SetEnvironmentVariableW(L"HVNSIM_NAME", name.c_str());
    hvnsim::State sim;
    if (!sim.open(name)) {
        fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }
    gReached = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    DeviceInfo info;
    CHVButtonEvent source;
    bool built = buildRoad(info);
    if (built) {
        source.setDispatch(btnEventCallBack, gDevice);
        built = source.init();
    }
    if (!built) {
        fprintf(stderr, "the press road did not start\n");
        GloabUnInit();
        return 1;
    }

    Load load;
    load.productKey = productKey;
    HANDLE loadThreads[2] = {CreateThread(nullptr, 0, Load::writer, &load, 0, nullptr),
                             CreateThread(nullptr, 0, Load::refresher, &load, 0, nullptr)};

    Pair pair;
    HANDLE echo = CreateThread(nullptr, 0, Pair::echo, &pair, 0, nullptr);
    std::vector<LONGLONG> roundTrips, road, busyRoad;
    roundTrips.reserve(WORDS);
    road.reserve(WORDS);
    busyRoad.reserve(WORDS);
    int lost = 0;
    double cpuRoad = 0;
    for (int i = 0; i < WORDS; ++i) {
        const bool busy = (i / BLOCK) % 2 == 1;
        if (i % BLOCK == 0) {
            if (busy)
                load.busy.store(true);
            else if (!load.quieten())
                break;
        }
        LONGLONG t0 = now();
        SetEvent(pair.ping);
        WaitForSingleObject(pair.pong, INFINITE);
        roundTrips.push_back(now() - t0);

        double c0 = cpuMicros();
        t0 = now();
        sim.pushStatus(i % 2 == 0 ? 0x1 : 0x0);
        if (WaitForSingleObject(gReached, 5000) != WAIT_OBJECT_0) {
            fprintf(stderr, "word %d (%s) did not reach the function within 5 s\n", i, busy ? "busy" : "quiet");
            ++lost;
            continue;
        }
        (busy ? busyRoad : road).push_back(gReachedAt - t0);
        if (!busy)
            cpuRoad += cpuMicros() - c0;
        // Words spread over time, so that the busy blocks meet stores and
        // refreshes at every point of them.
        Sleep(1);
    }
    load.quieten();
    load.stop.store(true);
    WaitForMultipleObjects(2, loadThreads, TRUE, INFINITE);
    for (HANDLE h : loadThreads)
        CloseHandle(h);
    // The echo thread answers exactly WORDS pings.
    for (size_t answered = roundTrips.size(); answered < static_cast<size_t>(WORDS); ++answered) {
        SetEvent(pair.ping);
        WaitForSingleObject(pair.pong, INFINITE);
    }
    WaitForSingleObject(echo, INFINITE);
    CloseHandle(echo);

    source.unInit();
    GloabUnInit();
    sim.close();
    DeleteFileW(hvnsim::statePath(name).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, productKey.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, productKey.c_str());
    if (road.empty() || busyRoad.empty()) {
        fprintf(stderr, "no word reached the function in a quiet or a busy block\n");
        return 1;
    }

    Stats base = stats(roundTrips);
    Stats word = stats(road);
    Stats busyWord = stats(busyRoad);
    printf("%d status words (press and release alternating), %d lost; blocks of %d, quiet and busy in turn\n",
           WORDS, lost, BLOCK);
    printf("busy blocks: %ld stores of the user's %lu records, %ld refreshes\n", load.stores.load(),
           static_cast<unsigned long>(BUTTONS), load.refreshes.load());
    printf("%-44s %10s %10s\n", "", "p50 us", "p99 us");
    printf("%-44s %10.1f %10.1f\n", "event-pair round trip (baseline)", base.p50, base.p99);
    printf("%-44s %10.1f %10.1f\n", "status word to the function's event, quiet", word.p50, word.p99);
    printf("%-44s %10.1f %10.1f\n", "the same beside stores and refreshes", busyWord.p50, busyWord.p99);
    printf("%-44s %10.2f %10.2f\n", "ratio quiet / baseline", word.p50 / base.p50, word.p99 / base.p99);
    printf("%-44s %10.2f %10.2f\n", "ratio busy / quiet (goal: p99 <= 2)", busyWord.p50 / word.p50,
           busyWord.p99 / word.p99);
    printf("CPU of this process per quiet word: %.1f us (the wineserver's share is not in it)\n",
           cpuRoad / static_cast<double>(road.size()));
    return lost == 0 ? 0 : 1;
}
