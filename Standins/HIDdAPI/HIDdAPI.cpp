// Stand-in for the touch controller's HID library: one simulated controller
// whose devices, states and failures come from HIDdAPISim.h's shared state,
// and which writes every call into that state's journal.
#include "HIDdAPI.h"
#include "HIDdAPISim.h"

namespace {

HMODULE gModule = nullptr;
hiddsim::Shared gShared;
CRITICAL_SECTION gOpenLock;

// HIDDSIM_NAME, or the first line of "HIDdAPISim.name" beside the DLL for a
// process that was started without our environment (a service).
std::wstring simName()
{
    wchar_t buf[128] = {};
    if (GetEnvironmentVariableW(L"HIDDSIM_NAME", buf, 128) > 0)
        return hiddsim::nameFromEnvironment();
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(gModule, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::wstring p(path);
        p = p.substr(0, p.find_last_of(L'\\') + 1) + L"HIDdAPISim.name";
        FILE* f = _wfopen(p.c_str(), L"r");
        if (f) {
            char line[128] = {};
            bool got = fgets(line, sizeof line, f) != nullptr;
            fclose(f);
            std::wstring name;
            for (const char* c = line; got && *c && *c != '\r' && *c != '\n'; ++c)
                name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
            if (!name.empty())
                return name;
        }
    }
    return L"default";
}

template <class F>
BOOL withState(F f)
{
    EnterCriticalSection(&gOpenLock);
    if (!gShared.isOpen())
        gShared.open(simName());
    LeaveCriticalSection(&gOpenLock);
    BOOL result = FALSE;
    gShared.with([&](hiddsim::State& s) { result = f(s); });
    return result;
}

HANDLE handleOf(const hiddsim::State& s)
{
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7E570000u + static_cast<ULONG>(s.handleSerial)));
}

bool validHandle(hiddsim::State& s, HANDLE h, const char* call)
{
    if (s.openDevice >= 0 && h == handleOf(s))
        return true;
    hiddsim::journal(s, "%s bad handle %p", call, h);
    return false;
}

const char* result(BOOL ok) { return ok ? "ok" : "fail"; }

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = instance;
        InitializeCriticalSection(&gOpenLock);
    }
    return TRUE;
}

BOOL EnumerateHidDevices(void* context, PFN_HID_ENUM_CALLBACK callback)
{
    if (!callback)
        return FALSE;
    // The callback runs outside the lock: it may log, and a second call from it must not deadlock.
    std::vector<hiddsim::Device> found;
    BOOL ok = withState([&](hiddsim::State& s) {
        BOOL fine = !s.failEnumerate;
        hiddsim::journal(s, "EnumerateHidDevices %s devices=%ld", result(fine), fine ? s.deviceCount : 0L);
        for (LONG i = 0; fine && i < s.deviceCount && i < hiddsim::kMaxDevices; ++i)
            found.push_back(s.devices[i]);
        return fine;
    });
    char info[] = "PCAP touch controller";
    for (hiddsim::Device& d : found) {
        d.name[hiddsim::kNameSize - 1] = '\0';
        callback(context, d.name, info, d.inLength, d.outLength);
    }
    return ok;
}

HANDLE OpenHIDDevice(HID_DEVICE_ENTRY device)
{
    HANDLE h = nullptr;
    device.szDeviceName[sizeof device.szDeviceName - 1] = '\0';
    withState([&](hiddsim::State& s) {
        LONG index = -1;
        for (LONG i = 0; i < s.deviceCount && i < hiddsim::kMaxDevices; ++i)
            if (lstrcmpA(s.devices[i].name, device.szDeviceName) == 0) {
                index = i;
                break;
            }
        bool fine = index >= 0 && s.openDevice < 0;
        if (fine && s.openFailures != 0) {
            fine = false;
            if (s.openFailures > 0)
                --s.openFailures;
        }
        if (fine) {
            s.openDevice = index;
            ++s.handleSerial;
            h = handleOf(s);
        }
        hiddsim::journal(s, "OpenHIDDevice %s name=%.60s in=%lu out=%lu", result(fine), device.szDeviceName,
                         device.ulInLength, device.ulOutLength);
        return fine;
    });
    return h;
}

BOOL CloseHIDDevice(HANDLE device)
{
    return withState([&](hiddsim::State& s) {
        BOOL fine = validHandle(s, device, "CloseHIDDevice") && !s.failClose;
        if (fine)
            s.openDevice = -1;
        hiddsim::journal(s, "CloseHIDDevice %s", result(fine));
        return fine;
    });
}

BOOL PCAPSetTouchState(HANDLE device, BYTE type, BYTE mode)
{
    return withState([&](hiddsim::State& s) {
        BOOL fine = validHandle(s, device, "PCAPSetTouchState") && !s.failSetTouch;
        if (fine)
            s.touchMode = mode;
        hiddsim::journal(s, "PCAPSetTouchState %s type=%u mode=%u", result(fine), type, mode);
        return fine;
    });
}

BOOL PCAPGetTouchState(HANDLE device, BYTE type, BYTE* mode)
{
    return withState([&](hiddsim::State& s) {
        BOOL fine = mode && validHandle(s, device, "PCAPGetTouchState") && !s.failGetTouch;
        if (fine)
            *mode = static_cast<BYTE>(s.touchMode);
        hiddsim::journal(s, "PCAPGetTouchState %s type=%u", result(fine), type);
        return fine;
    });
}

BOOL EX5960SetWorkingMode(HANDLE device, WORD mode)
{
    return withState([&](hiddsim::State& s) {
        BOOL fine = validHandle(s, device, "EX5960SetWorkingMode") && !s.failWorkingMode;
        if (fine)
            s.workingMode = mode;
        hiddsim::journal(s, "EX5960SetWorkingMode %s mode=0x%X", result(fine), mode);
        return fine;
    });
}

BOOL SetAPenScan(HANDLE device, BYTE state)
{
    return withState([&](hiddsim::State& s) {
        BOOL fine = validHandle(s, device, "SetAPenScan") && !s.failPenScan;
        if (fine)
            s.penScan = state;
        hiddsim::journal(s, "SetAPenScan %s state=%u", result(fine), state);
        return fine;
    });
}
