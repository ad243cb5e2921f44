// Master volume and mute of the default playback device (render, console
// role), followed across default-device changes by a notification client
// that the audio system calls on its own thread.
#pragma once

#include <windows.h>

#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <mutex>
#include <string>

class HVVolumeControl;

// Lives as long as anyone holds a reference: the audio system may still hold
// one after unregistering, so it is only ever released, never deleted.
class CMMNotificationClient final : public IMMNotificationClient {
public:
    explicit CMMNotificationClient(HVVolumeControl* caller);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) override;
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) override;

    // The owner is going away: later notifications find no caller.
    void detach();

private:
    ~CMMNotificationClient();

    volatile LONG m_refCount;
    std::mutex m_callerMutex;
    HVVolumeControl* m_pCaller;
    std::wstring m_lastChangedDeviceId;
    DWORD m_lastChangedTime;
};

class HVVolumeControl {
public:
    HVVolumeControl();
    ~HVVolumeControl();
    HVVolumeControl(const HVVolumeControl&) = delete;
    HVVolumeControl& operator=(const HVVolumeControl&) = delete;

    // Percent 0..100, or -1.
    int getVolume();
    bool setVolume(UINT percent);
    bool getMute(BOOL* mute);
    bool setMute(BOOL mute);
    void updateDefaultDevice();

    bool initSuccess() const { return m_bInitSuccess; }

    // Wine has no playback device: tests hand in their own enumerator (null
    // restores the system's). The factory returns an owned reference.
    typedef HRESULT (*EnumeratorFactory)(IMMDeviceEnumerator** out);
    static void setEnumeratorFactoryForTest(EnumeratorFactory factory);
    // Tick source of the notification client's 500 ms rule.
    typedef DWORD (*TickSource)();
    static void setTickSourceForTest(TickSource ticks);
    static DWORD ticks();

private:
    IAudioEndpointVolume* m_pEndptVol;
    IMMDeviceEnumerator* m_pEnumerator;
    IMMDevice* m_pDevice;
    CMMNotificationClient* m_pNotificationClient;
    GUID m_eventContext;
    bool m_bInitSuccess;
    std::mutex m_mutex;
    // Keeps the multithreaded apartment alive for the threads that use the
    // interfaces, whichever thread ends the object.
    void* m_mtaCookie;
    // Set when the apartment usage was not available and this thread's own
    // initialisation had to stay.
    bool m_threadComInit;
    DWORD m_comThread;
};
