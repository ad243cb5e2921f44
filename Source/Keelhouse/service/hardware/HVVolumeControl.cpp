/*
 * Reads and sets the master volume and mute of the default render endpoint through the Core Audio
 * COM interfaces, and fetches that endpoint again when the audio system reports a new default. The
 * constructor joins the multithreaded apartment, creates the enumerator through a replaceable
 * factory, registers a CMMNotificationClient and activates the endpoint volume. Every getter and
 * setter then works under one mutex on those interfaces. The notification client calls
 * updateDefaultDevice from the audio system's thread, guarded by its own mutex so the destructor
 * can detach it first. Test hooks replace the enumerator factory and the tick source used to drop
 * repeated notifications.
 */
#include "HVVolumeControl.h"

#include "CHVLog.h"

#include <objbase.h>

#include <cmath>

namespace {

const CLSID kClsidMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
const IID kIidMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};

// On success OUT holds an owned enumerator reference; setEnumeratorFactoryForTest falls back to
// this factory when given null.
HRESULT systemEnumerator(IMMDeviceEnumerator** out)
{
    return CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, kIidMMDeviceEnumerator,
                            reinterpret_cast<void**>(out));
}

DWORD systemTicks()
{
    return GetTickCount();
}

// Process-wide hooks shared by every instance: the factory is read only by constructors, the tick
// source by every default-device notification.
HVVolumeControl::EnumeratorFactory gEnumeratorFactory = systemEnumerator;
HVVolumeControl::TickSource gTicks = systemTicks;

// The apartment usage count is thread-independent; Windows 8 and later (and
// Wine) have it. Without it the constructing thread's own initialisation is
// all there is.
typedef HRESULT(WINAPI* IncrementMtaFn)(void** cookie);
typedef HRESULT(WINAPI* DecrementMtaFn)(void* cookie);

// Looks the export up in the already mapped ole32 module without adding a reference; null when the
// module or the export is absent.
FARPROC ole32Proc(const char* name)
{
    HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    return ole32 ? GetProcAddress(ole32, name) : nullptr;
}

// Null means no apartment usage is held, both when the export is missing and when the call fails;
// the constructor then keeps its own thread initialisation.
void* incrementMtaUsage()
{
    IncrementMtaFn inc = reinterpret_cast<IncrementMtaFn>(reinterpret_cast<void*>(ole32Proc("CoIncrementMTAUsage")));
    void* cookie = nullptr;
    if (inc == nullptr || FAILED(inc(&cookie)))
        return nullptr;
    return cookie;
}

// A null cookie is a no-op, so this may be called even when incrementMtaUsage gave nothing.
void decrementMtaUsage(void* cookie)
{
    DecrementMtaFn dec = reinterpret_cast<DecrementMtaFn>(reinterpret_cast<void*>(ole32Proc("CoDecrementMTAUsage")));
    if (cookie != nullptr && dec != nullptr)
        dec(cookie);
}

// Clearing after Release keeps a later call, such as the destructor's after updateDefaultDevice,
// from releasing the same pointer twice.
template <class T> void releaseAndClear(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// ---- CMMNotificationClient ----

CMMNotificationClient::CMMNotificationClient(HVVolumeControl* caller)
    : m_refCount(1), m_pCaller(caller), m_lastChangedTime(0)
{
}

CMMNotificationClient::~CMMNotificationClient() = default;

HRESULT STDMETHODCALLTYPE CMMNotificationClient::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Only IUnknown and the notification interface are answered; the reference added here belongs
    // to the caller.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidMMNotificationClient)) {
        AddRef();
        *ppv = static_cast<IMMNotificationClient*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMMNotificationClient::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
}

ULONG STDMETHODCALLTYPE CMMNotificationClient::Release()
{
    // The object deletes itself when the last reference goes, which is why owners only ever
    // Release it.
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0)
        delete this;
    // N is a local copy, so returning it after the delete reads nothing from the freed object.
    return static_cast<ULONG>(n);
}

// Only default-device changes matter to the volume control; the other notifications are
// acknowledged and ignored.
HRESULT STDMETHODCALLTYPE CMMNotificationClient::OnDeviceStateChanged(LPCWSTR, DWORD)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMMNotificationClient::OnDeviceAdded(LPCWSTR)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMMNotificationClient::OnDeviceRemoved(LPCWSTR)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMMNotificationClient::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId)
{
    if (deviceId == nullptr)
        return S_OK;
    gLog.log(L"Audio OnDefaultDeviceChanged, flow:%d, role:%d, pwstrDeviceId:%s", static_cast<int>(flow),
             static_cast<int>(role), deviceId);
    // The difference below is taken as a DWORD so a tick wrap still yields the elapsed time: last
    // 0xFFFFFF00 and now 0x50 give 0x150, which is 336 ms and within 500, so the repeat is
    // dropped.
    DWORD now = HVVolumeControl::ticks();
    gLog.log(L"Audio OnDefaultDeviceChanged, deviceId:%s, m_lastChangedDeviceId:%s, now:%u, m_lastChangedTime:%u",
             deviceId, m_lastChangedDeviceId.c_str(), now, m_lastChangedTime);
    // One change arrives once per role within milliseconds: renew once.
    if (m_lastChangedDeviceId == deviceId && static_cast<DWORD>(now - m_lastChangedTime) <= 500)
        return S_OK;
    // Any other device, or the same one after more than 500 ms, becomes the new reference point
    // before the renewal.
    m_lastChangedDeviceId = deviceId;
    m_lastChangedTime = now;
    // The caller mutex is held across the renewal so that detach, called first in the destructor,
    // waits for a running renewal to finish.
    std::lock_guard<std::mutex> lock(m_callerMutex);
    if (m_pCaller != nullptr) {
        gLog.log(L"Audio OnDefaultDeviceChanged, m_pCaller->updateDefaultDevice");
        m_pCaller->updateDefaultDevice();
    }
    return S_OK;
}

void CMMNotificationClient::detach()
{
    std::lock_guard<std::mutex> lock(m_callerMutex);
    m_pCaller = nullptr;
}

// ---- HVVolumeControl ----

void HVVolumeControl::setEnumeratorFactoryForTest(EnumeratorFactory factory)
{
    // Null puts the system factory back; only objects constructed after the call use the new
    // factory.
    gEnumeratorFactory = factory ? factory : systemEnumerator;
}

void HVVolumeControl::setTickSourceForTest(TickSource ticks)
{
    gTicks = ticks ? ticks : systemTicks;
}

DWORD HVVolumeControl::ticks()
{
    return gTicks();
}

HVVolumeControl::HVVolumeControl()
    : m_pEndptVol(nullptr), m_pEnumerator(nullptr), m_pDevice(nullptr), m_pNotificationClient(nullptr),
      m_eventContext(GUID_NULL), m_bInitSuccess(false), m_mtaCookie(nullptr), m_threadComInit(false),
      m_comThread(0)
{
    // Starts with one reference, the owner's; registering it below lets the audio system take its
    // own.
    m_pNotificationClient = new CMMNotificationClient(this);
    // This thread's initialisation is undone before the constructor returns;
    // the apartment usage keeps the interfaces valid for the other threads.
    HRESULT comHr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Taken while this thread is still in the apartment; once it is held, the thread's own
    // initialisation is no longer needed and is undone below.
    m_mtaCookie = incrementMtaUsage();
    HRESULT hr = CoCreateGuid(&m_eventContext);
    if (FAILED(hr)) {
        gLog.log(L"HVVolumeControl::init CoCreateGuid fail, hr=%x", hr);
    } else if (FAILED(hr = gEnumeratorFactory(&m_pEnumerator))) {
        m_pEnumerator = nullptr;
        gLog.log(L"HVVolumeControl::init CoCreateInstance fail, hr=%x", hr);
    } else {
        // Registered as soon as the enumerator exists, so default-device changes reach
        // updateDefaultDevice even if fetching the endpoint below fails.
        m_pEnumerator->RegisterEndpointNotificationCallback(m_pNotificationClient);
        hr = m_pEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &m_pDevice);
        if (FAILED(hr)) {
            m_pDevice = nullptr;
            gLog.log(L"HVVolumeControl::init m_pEnumerator->GetDefaultAudioEndpoint fail, hr=%x", hr);
        } else if (FAILED(hr = m_pDevice->Activate(kIidAudioEndpointVolume, CLSCTX_ALL, nullptr,
                                                    reinterpret_cast<void**>(&m_pEndptVol)))) {
            m_pEndptVol = nullptr;
            gLog.log(L"HVVolumeControl::init m_pDevice->Activate fail, hr=%x", hr);
        } else {
            // Only here, with an activated endpoint volume, do the getters and setters start
            // working.
            m_bInitSuccess = true;
        }
    }
    // With apartment usage held, this thread's initialisation is undone now, and comHr is forced
    // to a failure so m_threadComInit stays false and the destructor does not undo it again. A
    // failed CoInitializeEx, such as on a thread already in another apartment, is never undone.
    if (m_mtaCookie != nullptr && SUCCEEDED(comHr)) {
        CoUninitialize();
        comHr = E_FAIL;
    }
    m_threadComInit = SUCCEEDED(comHr);
    // Remembered because the thread's own initialisation can only be undone on that same thread.
    m_comThread = GetCurrentThreadId();
}

HVVolumeControl::~HVVolumeControl()
{
    // Detached first, so a notification arriving during teardown finds no caller rather than a
    // half-destroyed object.
    if (m_pNotificationClient != nullptr)
        m_pNotificationClient->detach();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pEnumerator != nullptr) {
            // Unregistered while the enumerator is still held; the audio system's reference to the
            // client may outlive this call.
            m_pEnumerator->UnregisterEndpointNotificationCallback(m_pNotificationClient);
            releaseAndClear(m_pEnumerator);
        }
        releaseAndClear(m_pDevice);
        releaseAndClear(m_pEndptVol);
        m_eventContext = GUID_NULL;
        m_bInitSuccess = false;
    }
    // Our reference only: the audio system may still hold its own.
    releaseAndClear(m_pNotificationClient);
    // The apartment usage is dropped only after every interface has been released, since they rely
    // on the apartment until then.
    decrementMtaUsage(m_mtaCookie);
    m_mtaCookie = nullptr;
    // On any other thread the initialisation is left in place and logged.
    if (m_threadComInit) {
        if (GetCurrentThreadId() == m_comThread)
            CoUninitialize();
        else
            gLog.log(L"HVVolumeControl::~HVVolumeControl COM of thread %u stays initialised", m_comThread);
    }
}

int HVVolumeControl::getVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both are checked because updateDefaultDevice can leave m_pEndptVol null while m_bInitSuccess
    // stays true.
    if (!m_bInitSuccess || m_pEndptVol == nullptr) {
        gLog.log(L"HVVolumeControl::getVolume fail, m_bInitSuccess=false");
        return -1;
    }
    float level = 0.0f;
    HRESULT hr = m_pEndptVol->GetMasterVolumeLevelScalar(&level);
    if (FAILED(hr)) {
        gLog.log(L"HVVolumeControl::getVolume m_pEndptVol->GetMasterVolumeLevelScalar fail, hr=%x", hr);
        return -1;
    }
    // The scalar from 0.0 to 1.0 is rounded to the nearest percent: 0.456 gives 45.6 + 0.5 = 46.1,
    // truncated to 46.
    return static_cast<int>(level * 100.0f + 0.5f);
}

bool HVVolumeControl::setVolume(UINT percent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bInitSuccess || m_pEndptVol == nullptr) {
        gLog.log(L"HVVolumeControl::setVolume fail, m_bInitSuccess=false");
        return false;
    }
    // 30 percent becomes the scalar 0.3; the same event context GUID tags every change this object
    // makes.
    HRESULT hr = m_pEndptVol->SetMasterVolumeLevelScalar(static_cast<float>(percent) / 100.0f, &m_eventContext);
    if (FAILED(hr)) {
        gLog.log(L"HVVolumeControl::setVolume m_pEndptVol->SetMasterVolumeLevelScalar fail, hr=%x", hr);
        return false;
    }
    return true;
}

bool HVVolumeControl::getMute(BOOL* mute)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bInitSuccess || m_pEndptVol == nullptr) {
        gLog.log(L"HVVolumeControl::getMute fail, m_bInitSuccess=false");
        return false;
    }
    HRESULT hr = m_pEndptVol->GetMute(mute);
    if (FAILED(hr)) {
        gLog.log(L"HVVolumeControl::getMute m_pEndptVol->GetMute fail, hr=%x", hr);
        return false;
    }
    return true;
}

bool HVVolumeControl::setMute(BOOL mute)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bInitSuccess || m_pEndptVol == nullptr) {
        gLog.log(L"HVVolumeControl::setMute fail, m_bInitSuccess=false");
        return false;
    }
    HRESULT hr = m_pEndptVol->SetMute(mute, &m_eventContext);
    if (FAILED(hr)) {
        gLog.log(L"HVVolumeControl::setMute m_pEndptVol->SetMute fail, hr=%x", hr);
        return false;
    }
    return true;
}

// Runs on the audio system's notification thread; the mutex keeps it from swapping interfaces
// under a getter or setter running on another thread.
void HVVolumeControl::updateDefaultDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pEnumerator == nullptr)
        return;
    // The old device is dropped before asking for the new one; on failure m_pDevice stays null.
    releaseAndClear(m_pDevice);
    HRESULT hr = m_pEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &m_pDevice);
    if (FAILED(hr)) {
        m_pDevice = nullptr;
        gLog.log(L"HVVolumeControl::updateDefaultDevice m_pEnumerator->GetDefaultAudioEndpoint fail, hr=%x", hr);
        return;
    }
    // The old volume interface is released only once the new device is in hand; if activation
    // fails, m_pEndptVol stays null and the getters and setters fail until a later renewal
    // succeeds.
    releaseAndClear(m_pEndptVol);
    hr = m_pDevice->Activate(kIidAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m_pEndptVol));
    if (FAILED(hr)) {
        m_pEndptVol = nullptr;
        gLog.log(L"HVVolumeControl::updateDefaultDevice m_pDevice->Activate fail, hr=%x", hr);
    }
}
