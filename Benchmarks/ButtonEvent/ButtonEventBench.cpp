// The whole press road: a status word entering the simulated device library,
// through the event source and its ring, the dispatch with its work
// environment, the device object and the function manager, to the function
// object's event operation. Each measured word alternates with a bare
// event-pair round trip, so that a busy moment of the machine hits both.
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
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const int WORDS = 10000;
const DWORD PROBE_CODE = 0x06;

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

// One button on bit 0 whose records all name the probe function.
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
    std::unique_ptr<DeviceButton> b(new DeviceButton());
    b->Id = 1;
    b->ButtonEvent = 0;
    for (DefaultConfiguration& dc : b->DefaultConfigurations)
        dc.FunctionId = 1;
    xml.m_deviceButtons.push_back(std::move(b));
    copyFixedText(gQMSettings.settingBased, L"Device");
    copyFixedText(info.modelName, L"QM-T10");

    const DeviceFileTrust administratorsFile(L"C:\\svc\\Quillmark.xml", L"");
    gDevice = DeviceFactory().create(&info, administratorsFile);
    if (gDevice == nullptr || !gDevice->init())
        return false;
    gFuncMgr = new ProbeMgr();
    return gFuncMgr->init(L"1", L"1", L"1", xml.m_functions, administratorsFile) && CWorkEnvironment::getInstance().Init();
}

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

    Pair pair;
    HANDLE echo = CreateThread(nullptr, 0, Pair::echo, &pair, 0, nullptr);
    std::vector<LONGLONG> roundTrips, road;
    roundTrips.reserve(WORDS);
    road.reserve(WORDS);
    int lost = 0;
    double cpuRoad = 0;
    for (int i = 0; i < WORDS; ++i) {
        LONGLONG t0 = now();
        SetEvent(pair.ping);
        WaitForSingleObject(pair.pong, INFINITE);
        roundTrips.push_back(now() - t0);

        double c0 = cpuMicros();
        t0 = now();
        sim.pushStatus(i % 2 == 0 ? 0x1 : 0x0);
        if (WaitForSingleObject(gReached, 5000) != WAIT_OBJECT_0) {
            ++lost;
            continue;
        }
        road.push_back(gReachedAt - t0);
        cpuRoad += cpuMicros() - c0;
    }
    WaitForSingleObject(echo, INFINITE);
    CloseHandle(echo);

    source.unInit();
    GloabUnInit();
    sim.close();
    DeleteFileW(hvnsim::statePath(name).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
    if (road.empty()) {
        fprintf(stderr, "no word reached the function\n");
        return 1;
    }

    Stats base = stats(roundTrips);
    Stats word = stats(road);
    printf("%d status words (press and release alternating), %d lost\n", WORDS, lost);
    printf("%-40s %10s %10s\n", "", "p50 us", "p99 us");
    printf("%-40s %10.1f %10.1f\n", "event-pair round trip (baseline)", base.p50, base.p99);
    printf("%-40s %10.1f %10.1f\n", "status word to the function's event", word.p50, word.p99);
    printf("%-40s %10.2f %10.2f\n", "ratio", word.p50 / base.p50, word.p99 / base.p99);
    printf("CPU of this process per word: %.1f us (the wineserver's share is not in it)\n",
           cpuRoad / static_cast<double>(road.size()));
    return lost == 0 ? 0 : 1;
}
