// Simulated audio endpoint, power scheme and monitor for the seams of the
// volume and brightness controls: what Wine lacks, with counters of what the
// code asked for.
#pragma once

#include "HVVolumeControl.h"
#include "HvnBrightnessControl.h"
#include "HvnWmiBrightnessControl.h"

#include <windows.h>

#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// A minimal IUnknown. QueryInterface always refuses and nulls the output. AddRef and Release only
// count and never delete, because the fakes are members or test-owned objects. refs() lets a test
// check that references are balanced, starting from 1.
template <class I> class Unknown : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_refs); }
    LONG refs() const { return m_refs; }

protected:
    std::atomic<LONG> m_refs{1};
};

// One endpoint's volume; set failures as E_NOTIMPL, as Wine's null device does.
class EndpointVolume : public Unknown<IAudioEndpointVolume> {
public:
    // scalar starts at 0.5. sets counts only successful scalar writes. lastContext keeps the
    // caller's event-context pointer so a test can check it.
    float scalar = 0.5f;
    BOOL mute = FALSE;
    bool failSet = false;
    int sets = 0;
    const GUID* lastContext = nullptr;

    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override
    {
        // A refused write leaves scalar, lastContext and sets unchanged.
        if (failSet)
            return E_NOTIMPL;
        scalar = level;
        lastContext = context;
        ++sets;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override
    {
        *level = scalar;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override { return E_NOTIMPL; }
    // The context is ignored, and muting never fails.
    HRESULT STDMETHODCALLTYPE SetMute(BOOL m, LPCGUID) override
    {
        mute = m;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* m) override
    {
        *m = mute;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return E_NOTIMPL; }
};

class Device : public Unknown<IMMDevice> {
public:
    EndpointVolume volume;
    bool failActivate = false;
    int activations = 0;

    // The requested interface ID is ignored: it always hands out the AddRef'd endpoint volume.
    // activations counts only successful calls.
    HRESULT STDMETHODCALLTYPE Activate(REFIID, DWORD, PROPVARIANT*, void** ppv) override
    {
        if (failActivate)
            return E_FAIL;
        ++activations;
        volume.AddRef();
        *ppv = static_cast<IAudioEndpointVolume*>(&volume);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }
};

// The audio system: a default device (or none) and the registered client.
// On unregistering it may keep its reference, as a notification in flight would.
class Enumerator : public Unknown<IMMDeviceEnumerator> {
public:
    Device device;
    bool noDevice = false;
    int defaultQueries = 0;
    bool keepClientOnUnregister = false;
    IMMNotificationClient* client = nullptr;
    bool unregistered = false;

    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice** out) override
    {
        // Every query is counted, including the ones that find no device.
        ++defaultQueries;
        if (noDevice) {
            *out = nullptr;
            // With no device, it returns ERROR_NOT_FOUND wrapped as an HRESULT and a null device.
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        device.AddRef();
        *out = &device;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* c) override
    {
        // The client is AddRef'd and kept so that a test can call its notifications.
        c->AddRef();
        client = c;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* c) override
    {
        // unregistered is set even when c is not the kept client. The reference is released only
        // for the kept client and only when keepClientOnUnregister is false.
        unregistered = true;
        if (c == client && !keepClientOnUnregister) {
            client->Release();
            client = nullptr;
        }
        return S_OK;
    }
};

// The enumerator the next HVVolumeControl gets.
inline Enumerator*& currentEnumerator()
{
    // As a static inside an inline function, this is one pointer shared by every file that
    // includes the header. It stays null until a test sets it.
    static Enumerator* e = nullptr;
    return e;
}

// Returns REGDB_E_CLASSNOTREG when no enumerator is set, the same code COM gives for an
// unregistered class. On success it AddRefs because the caller receives a reference.
inline HRESULT makeEnumerator(IMMDeviceEnumerator** out)
{
    Enumerator* e = currentEnumerator();
    if (e == nullptr)
        return REGDB_E_CLASSNOTREG;
    e->AddRef();
    *out = e;
    return S_OK;
}

// Power scheme: one value per power source, access per accessor, failures by name.
class PowerScheme : public IPowerSchemePort {
public:
    // ac and dc hold the brightness values that readBrightness returns and writeBrightness stores.
    // lineStatus 1 is reported as ACLineStatus, meaning the system is on AC power.
    DWORD ac = 50, dc = 50;
    BYTE lineStatus = 1;
    bool schemeReadable = true;
    // operator[] inserts false for an accessor not seen before, so any accessor not explicitly
    // denied is allowed.
    std::map<DWORD, bool> denied; // accessor -> refused
    std::vector<std::string> writes; // "AC 100", "DC 0"
    int activations = 0;

    DWORD getActiveScheme(GUID* scheme, bool* present) override
    {
        *present = schemeReadable;
        *scheme = GUID_NULL;
        return schemeReadable ? ERROR_SUCCESS : ERROR_CALL_NOT_IMPLEMENTED;
    }
    DWORD accessCheck(DWORD accessor, const GUID&, REGSAM) override
    {
        return denied[accessor] ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }
    DWORD readBrightness(bool isAc, const GUID&, DWORD* value) override
    {
        *value = isAc ? ac : dc;
        return ERROR_SUCCESS;
    }
    DWORD writeBrightness(bool isAc, const GUID&, DWORD value) override
    {
        (isAc ? ac : dc) = value;
        // Each write is recorded as "AC n" or "DC n", in call order.
        writes.push_back((isAc ? "AC " : "DC ") + std::to_string(value));
        return ERROR_SUCCESS;
    }
    DWORD setActiveScheme(const GUID&) override
    {
        ++activations;
        return ERROR_SUCCESS;
    }
    bool powerStatus(SYSTEM_POWER_STATUS* status) override
    {
        // Zeroing the struct leaves every field except ACLineStatus at zero.
        ZeroMemory(status, sizeof *status);
        status->ACLineStatus = lineStatus;
        return true;
    }
};

// initialize reports whether the monitor is present. read and write always succeed, and write
// records every percent in order without a range check.
class Monitor : public IMonitorBrightnessPort {
public:
    bool present = true;
    DWORD level = 50;
    std::vector<DWORD> writes;

    bool initialize() override { return present; }
    bool read(DWORD* brightness) override
    {
        *brightness = level;
        return true;
    }
    bool write(DWORD percent) override
    {
        level = percent;
        writes.push_back(percent);
        return true;
    }
};

} // namespace fake
