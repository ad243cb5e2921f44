// Stand-in for the touch controller's HID library: one simulated controller
// whose devices, states and failures come from HIDdAPISim.h's shared state,
// and which writes every call into that state's journal.
#include "HIDdAPI.h"
#include "HIDdAPISim.h"

namespace {

HMODULE gModule = nullptr;
hiddsim::Shared gShared;
// Guards only the lazy opening of gShared; the state itself is guarded by the shared mutex.
CRITICAL_SECTION gOpenLock;

// HIDDSIM_NAME, or the first line of "HIDdAPISim.name" beside the DLL for a
// process that was started without our environment (a service).
std::wstring simName()
{
    wchar_t buf[128] = {};
    // Only the presence of the variable is tested here; nameFromEnvironment rereads it and falls
    // back to "default" when it is too long.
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
            // Bytes are widened one by one and the line ends at the first CR or LF, so an empty
            // first line also leads to "default".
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
    // The shared state opens on first use. If opening fails, with() runs nothing and the call
    // returns FALSE.
    if (!gShared.isOpen())
        gShared.open(simName());
    LeaveCriticalSection(&gOpenLock);
    BOOL result = FALSE;
    gShared.with([&](hiddsim::State& s) { result = f(s); });
    return result;
}

HANDLE handleOf(const hiddsim::State& s)
{
    // Every successful open increments handleSerial, so a handle from an earlier open no longer
    // matches after the device is reopened.
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7E570000u + static_cast<ULONG>(s.handleSerial)));
}

bool validHandle(hiddsim::State& s, HANDLE h, const char* call)
{
    // A handle is valid only while a device is open and it equals the handle of the latest open.
    if (s.openDevice >= 0 && h == handleOf(s))
        return true;
    hiddsim::journal(s, "%s bad handle %p", call, h);
    return false;
}

const char* result(BOOL ok) { return ok ? "ok" : "fail"; }

// One of the calls that set a value of the controller.
BOOL setValue(HANDLE device, const char* call, LONG hiddsim::State::*fail, LONG hiddsim::State::*field, LONG value,
              const char* detail)
{
    return withState([&](hiddsim::State& s) {
        // The two pointers to members pick the failure flag and the field to set, so
        // PCAPSetTouchState tests failSetTouch and stores mode into touchMode.
        BOOL fine = validHandle(s, device, call) && !(s.*fail);
        if (fine)
            s.*field = value;
        hiddsim::journal(s, "%s %s %s", call, result(fine), detail);
        return fine;
    });
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = instance;
        // The lock must exist before any export runs withState, so it is set up at process attach.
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
        // Devices are copied out under the lock, capped at kMaxDevices even if deviceCount is
        // larger.
        for (LONG i = 0; fine && i < s.deviceCount && i < hiddsim::kMaxDevices; ++i)
            found.push_back(s.devices[i]);
        return fine;
    });
    char info[] = "PCAP touch controller";
    for (hiddsim::Device& d : found) {
        // The name buffer is forced to end within kNameSize before it reaches the callback.
        d.name[hiddsim::kNameSize - 1] = '\0';
        callback(context, d.name, info, d.inLength, d.outLength);
    }
    return ok;
}

HANDLE OpenHIDDevice(HID_DEVICE_ENTRY device)
{
    HANDLE h = nullptr;
    // The entry is a copy, so terminating its name here leaves the caller's struct unchanged.
    device.szDeviceName[sizeof device.szDeviceName - 1] = '\0';
    withState([&](hiddsim::State& s) {
        LONG index = -1;
        for (LONG i = 0; i < s.deviceCount && i < hiddsim::kMaxDevices; ++i)
            if (lstrcmpA(s.devices[i].name, device.szDeviceName) == 0) {
                index = i;
                break;
            }
        // Only one device may be open at a time; a second open fails until CloseHIDDevice.
        bool fine = index >= 0 && s.openDevice < 0;
        if (fine && s.openFailures != 0) {
            fine = false;
            // With openFailures 2, two opens that would otherwise succeed fail and the third
            // succeeds. A negative count is never decremented, so every open fails.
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
    char detail[32];
    _snprintf(detail, sizeof detail, "type=%u mode=%u", type, mode);
    return setValue(device, "PCAPSetTouchState", &hiddsim::State::failSetTouch, &hiddsim::State::touchMode, mode,
                    detail);
}

BOOL PCAPGetTouchState(HANDLE device, BYTE type, BYTE* mode)
{
    return withState([&](hiddsim::State& s) {
        // A null mode pointer fails before the handle is checked, so that case journals no
        // bad-handle line.
        BOOL fine = mode && validHandle(s, device, "PCAPGetTouchState") && !s.failGetTouch;
        if (fine)
            *mode = static_cast<BYTE>(s.touchMode);
        hiddsim::journal(s, "PCAPGetTouchState %s type=%u", result(fine), type);
        return fine;
    });
}

BOOL EX5960SetWorkingMode(HANDLE device, WORD mode)
{
    char detail[32];
    _snprintf(detail, sizeof detail, "mode=0x%X", mode);
    // The WORD mode is widened into the LONG field workingMode.
    return setValue(device, "EX5960SetWorkingMode", &hiddsim::State::failWorkingMode, &hiddsim::State::workingMode,
                    mode, detail);
}

BOOL SetAPenScan(HANDLE device, BYTE state)
{
    char detail[32];
    _snprintf(detail, sizeof detail, "state=%u", state);
    return setValue(device, "SetAPenScan", &hiddsim::State::failPenScan, &hiddsim::State::penScan, state, detail);
}
