/*
 * Reads and sets display brightness through the WMI monitor brightness classes, behind a port
 * interface that tests may replace. The process-wide HvnWmiBrightnessControl builds one
 * WmiMonitorBrightness on first use and calls initialize in its constructor. That result gates
 * every later get, set and adjust. WmiMonitorBrightness connects to ROOT\WMI and prepares one
 * input instance of the WmiSetBrightness method. Each write fills that instance and runs it
 * against the first WmiMonitorBrightnessMethods object the query returned. ajustBrightness reads
 * the current value, moves it by a step and clamps it into m_minBrightness..m_maxBrightness before
 * writing.
 */
#include "HvnWmiBrightnessControl.h"

#include "CHVLog.h"

#include <objbase.h>
#include <wbemidl.h>

#include <cstdio>

namespace {

// Releases a COM pointer and sets it to null. A pointer left null by a failed step is skipped, and
// a second call does nothing.
template <class T> void releaseAndClear(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Owns one BSTR for the length of a scope, so the strings passed to WMI calls are freed on every
// return path. Copying is deleted so the string is never freed twice.
class BStr {
public:
    explicit BStr(const wchar_t* text) : m_b(SysAllocString(text)) {}
    ~BStr() { SysFreeString(m_b); }
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

// The system's monitor brightness through WMI. COM is initialised for the
// constructing thread (the process's main thread) and undone by the
// destructor on the same thread at process exit.
class WmiMonitorBrightness : public IMonitorBrightnessPort {
public:
    WmiMonitorBrightness() = default;
    // Releases in exactly the reverse of creation order, so the method instance, method and class
    // objects go before the namespace and locator they came from. CoUninitialize runs only if
    // initialize's CoInitializeEx succeeded, and only on that same thread, since COM
    // initialisation is per thread.
    ~WmiMonitorBrightness() override
    {
        releaseAndClear(m_pMethodSetBrightnessInst);
        releaseAndClear(m_pMethodSetBrightness);
        releaseAndClear(m_pClassMonitorBrightnessMethods);
        releaseAndClear(m_pObjSetBrightness);
        releaseAndClear(m_pEnumSetBrightness);
        releaseAndClear(m_pNamespace);
        releaseAndClear(m_pLocator);
        if (m_comInit && GetCurrentThreadId() == m_comThread)
            CoUninitialize();
    }

    // Each step needs the one before it. The first failure logs its HRESULT and returns false,
    // leaving the later pointers null for the destructor.
    bool initialize() override
    {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::initialize, CoInitializeEx fail, hr:%x", hr);
            return false;
        }
        // Set right after CoInitializeEx succeeds, so a failure further down is still paired with
        // CoUninitialize in the destructor.
        m_comInit = true;
        m_comThread = GetCurrentThreadId();
        // Sets process-wide COM security with impersonation for the WMI calls. Any failing HRESULT
        // here ends initialisation, including the one COM returns when security was already set in
        // the process.
        hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::initialize, CoInitializeSecurity fail, hr:%x", hr);
            return false;
        }
        hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&m_pLocator));
        if (FAILED(hr)) {
            // Cleared on failure so the destructor never releases a value the call did not fill.
            m_pLocator = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initialize, CoCreateInstance fail, hr:%x", hr);
            return false;
        }
        BStr ns(L"ROOT\\WMI");
        hr = m_pLocator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_pNamespace);
        if (FAILED(hr)) {
            m_pNamespace = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initialize, m_pLocator->ConnectServer fail, hr:%x", hr);
            return false;
        }
        // Sets authentication and impersonation on the namespace proxy, so calls made through
        // m_pNamespace run under the caller's identity.
        hr = CoSetProxyBlanket(m_pNamespace, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::initialize, CoSetProxyBlanket fail, hr:%x", hr);
            return false;
        }
        if (!initSetBrightness()) {
            gLog.log(L"HvnWmiBrightnessControl::initialize, initSetBrightness fail");
            return false;
        }
        gLog.log(L"HvnWmiBrightnessControl::initialize success");
        return true;
    }

    // Enumerates every WmiMonitorBrightness instance and overwrites *brightness each time one
    // gives a value, so with several monitors the last one wins. Returns true if any instance gave
    // a value; otherwise *brightness is left untouched.
    bool read(DWORD* brightness) override
    {
        IEnumWbemClassObject* found = nullptr;
        BStr wql(L"WQL"), query(L"SELECT * FROM WmiMonitorBrightness");
        HRESULT hr = m_pNamespace->ExecQuery(wql, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                             nullptr, &found);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::getBrightness, m_pNamespace->ExecQuery fail, hr:%x", hr);
            return false;
        }
        bool got = false;
        for (;;) {
            IWbemClassObject* obj = nullptr;
            ULONG n = 0;
            // Stops on any result other than WBEM_S_NO_ERROR, including WBEM_S_FALSE at the end of
            // the list, or when no object came back.
            if (found->Next(WBEM_INFINITE, 1, &obj, &n) != WBEM_S_NO_ERROR || n == 0)
                break;
            VARIANT v;
            VariantInit(&v);
            hr = obj->Get(L"CurrentBrightness", 0, &v, nullptr, nullptr);
            // CurrentBrightness must arrive as an unsigned byte. Any other variant type is logged
            // and skipped, not converted.
            if (SUCCEEDED(hr) && V_VT(&v) == VT_UI1) {
                *brightness = V_UI1(&v);
                got = true;
                gLog.log(L"HvnWmiBrightnessControl::getBrightness success, brightness:%u", *brightness);
            } else {
                gLog.log(L"HvnWmiBrightnessControl::getBrightness, pclsObj->Get CurrentBrightness fail, hr:%x, or "
                         L"V_VT[%hu] not match",
                         hr, V_VT(&v));
            }
            VariantClear(&v);
            obj->Release();
        }
        found->Release();
        return got;
    }

    // Fills the prepared WmiSetBrightness input instance with Timeout and then Brightness. It then
    // runs the method on the object kept by initSetBrightness, addressed by that object's __PATH.
    // Both values go in as strings, with a CIM type named in Put. The instance is reused across
    // calls, so each write overwrites the previous values.
    bool write(DWORD percent) override
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(L"5");
        HRESULT hr = m_pMethodSetBrightnessInst->Put(L"Timeout", 0, &v, CIM_UINT32);
        // VariantClear frees the BSTR and resets v to VT_EMPTY, so v can be refilled for the next
        // property.
        VariantClear(&v);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::setBrightness, m_pMethodSetBrightnessInst->Put Timeout fail, hr:%x", hr);
            return false;
        }
        // Formats percent in decimal, e.g. 70 becomes the text 70. The buffer holds any DWORD, and
        // its last character stays zero because only 63 characters may be written.
        wchar_t text[64] = {};
        _snwprintf(text, 63, L"%u", percent);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text);
        hr = m_pMethodSetBrightnessInst->Put(L"Brightness", 0, &v, CIM_UINT8);
        VariantClear(&v);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::setBrightness, m_pMethodSetBrightnessInst->Put Brightness fail, hr:%x",
                     hr);
            return false;
        }
        VARIANT path;
        VariantInit(&path);
        // ExecMethod takes an object path rather than the object pointer, so the path is read from
        // the methods object's __PATH property.
        hr = m_pObjSetBrightness->Get(L"__PATH", 0, &path, nullptr, nullptr);
        if (FAILED(hr) || V_VT(&path) != VT_BSTR) {
            VariantClear(&path);
            gLog.log(L"HvnWmiBrightnessControl::setBrightness, m_pObjSetBrightness->Get fail, hr:%x", hr);
            return false;
        }
        BStr method(L"WmiSetBrightness");
        hr = m_pNamespace->ExecMethod(V_BSTR(&path), method, 0, nullptr, m_pMethodSetBrightnessInst, nullptr, nullptr);
        VariantClear(&path);
        if (FAILED(hr)) {
            gLog.log(L"HvnWmiBrightnessControl::setBrightness, m_pNamespace->ExecMethod fail, hr:%x", hr);
            return false;
        }
        gLog.log(L"HvnWmiBrightnessControl::setBrightness, set brightness to:%u", percent);
        return true;
    }

private:
    // Prepares what write needs: the first WmiMonitorBrightnessMethods instance, and a writable
    // instance of the WmiSetBrightness input parameters taken from the class definition. Only the
    // first instance is kept, so brightness is always set through that one methods object.
    bool initSetBrightness()
    {
        BStr wql(L"WQL"), query(L"Select * from WmiMonitorBrightnessMethods");
        HRESULT hr = m_pNamespace->ExecQuery(wql, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                             nullptr, &m_pEnumSetBrightness);
        if (FAILED(hr)) {
            m_pEnumSetBrightness = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, m_pNamespace->ExecQuery fail, hr:%x", hr);
            return false;
        }
        ULONG n = 0;
        hr = m_pEnumSetBrightness->Next(WBEM_INFINITE, 1, &m_pObjSetBrightness, &n);
        // n == 0 means the query found no methods object. The pointer is set to null so the
        // destructor skips it.
        if (hr != WBEM_S_NO_ERROR || n == 0) {
            m_pObjSetBrightness = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, m_pEnumSetBrightness->Next fail, hr:%x", hr);
            return false;
        }
        BStr cls(L"WmiMonitorBrightnessMethods");
        // Fetches the class definition rather than an instance, because GetMethod on the class
        // gives the method's input-parameter signature.
        hr = m_pNamespace->GetObject(cls, 0, nullptr, &m_pClassMonitorBrightnessMethods, nullptr);
        if (FAILED(hr)) {
            m_pClassMonitorBrightnessMethods = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, m_pNamespace->GetObject fail, hr:%x", hr);
            return false;
        }
        hr = m_pClassMonitorBrightnessMethods->GetMethod(L"WmiSetBrightness", 0, &m_pMethodSetBrightness, nullptr);
        if (FAILED(hr) || m_pMethodSetBrightness == nullptr) {
            m_pMethodSetBrightness = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, m_pClassMonitorBrightnessMethods->GetMethod fail, "
                     L"hr:%x",
                     hr);
            return false;
        }
        // SpawnInstance gives a writable copy of the input signature, which write fills on each
        // call.
        hr = m_pMethodSetBrightness->SpawnInstance(0, &m_pMethodSetBrightnessInst);
        if (FAILED(hr)) {
            m_pMethodSetBrightnessInst = nullptr;
            gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, m_pMethodSetBrightness->SpawnInstance fail, hr:%x",
                     hr);
            return false;
        }
        gLog.log(L"HvnWmiBrightnessControl::initSetBrightness, success");
        return true;
    }

    // With m_comThread, decides whether the destructor calls CoUninitialize.
    bool m_comInit = false;
    DWORD m_comThread = 0;
    IWbemLocator* m_pLocator = nullptr;
    IWbemServices* m_pNamespace = nullptr;
    // The enumerator stays alive with the object it produced until destruction.
    IEnumWbemClassObject* m_pEnumSetBrightness = nullptr;
    IWbemClassObject* m_pObjSetBrightness = nullptr;
    IWbemClassObject* m_pClassMonitorBrightnessMethods = nullptr;
    IWbemClassObject* m_pMethodSetBrightness = nullptr;
    IWbemClassObject* m_pMethodSetBrightnessInst = nullptr;
};

} // namespace

// A function-local static: built on the first call, initialised thread-safely under C++11 rules,
// and destroyed at process exit, which is when WmiMonitorBrightness undoes COM.
HvnWmiBrightnessControl& HvnWmiBrightnessControl::instance()
{
    static HvnWmiBrightnessControl control;
    return control;
}

// m_system always holds the WMI port and owns it. m_port starts as the same object, and every call
// goes through m_port. The range defaults to 0..100, and initialize runs here, its result gating
// all later calls.
HvnWmiBrightnessControl::HvnWmiBrightnessControl()
    : m_minBrightness(0), m_maxBrightness(100), m_initResult(false), m_system(new WmiMonitorBrightness()),
      m_port(m_system)
{
    m_initResult = m_port->initialize();
}

HvnWmiBrightnessControl::~HvnWmiBrightnessControl()
{
    delete m_system;
}

// A replacement port is not owned by this object and must outlive its use. Passing null only puts
// m_system back. m_initResult then keeps whatever the replacement port's initialize returned.
void HvnWmiBrightnessControl::setPortForTest(IMonitorBrightnessPort* port)
{
    if (port == nullptr) {
        m_port = m_system;
        return;
    }
    m_port = port;
    m_initResult = m_port->initialize();
}

bool HvnWmiBrightnessControl::getBrightness(DWORD* brightness)
{
    if (!m_initResult) {
        gLog.log(L"HvnWmiBrightnessControl::getBrightness fail, m_initResult=false");
        return false;
    }
    return m_port->read(brightness);
}

bool HvnWmiBrightnessControl::setBrightness(DWORD percent)
{
    gLog.log(L"HvnWmiBrightnessControl::setBrightness enter, brightnessPctValue:%u", percent);
    if (!m_initResult) {
        gLog.log(L"HvnWmiBrightnessControl::setBrightness fail, m_initResult=false");
        return false;
    }
    return m_port->write(percent);
}

// Reads the current value. Step 0 returns that value unchanged, and a step outward from a bound
// returns the bound. Otherwise current+step is clamped into [m_minBrightness, m_maxBrightness] and
// written. E.g. current 95 and step 10 give 105, clamped to 100; current 3 and step -10 give -7,
// clamped to 0. *result is written only when true is returned.
bool HvnWmiBrightnessControl::ajustBrightness(int step, DWORD* result)
{
    gLog.log(L"HvnWmiBrightnessControl::ajustBrightness enter, step=%d", step);
    if (!m_initResult) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness fail, m_initResult=false");
        return false;
    }
    DWORD current = 0;
    if (!getBrightness(&current)) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness, getBrightness fail");
        return false;
    }
    if (step == 0) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness, step=0, so do not need to adjust brightness");
        *result = current;
        return true;
    }
    // At the maximum with a step up, or at the minimum with a step down, nothing is written and
    // the bound is reported.
    if (static_cast<int>(current) == m_maxBrightness && step >= 1) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness, brightness is max, so do not need up");
        *result = static_cast<DWORD>(m_maxBrightness);
        return true;
    }
    if (static_cast<int>(current) == m_minBrightness && step < 0) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness, brightness is min, so do not need down");
        *result = static_cast<DWORD>(m_minBrightness);
        return true;
    }
    // The sum is done in long long so neither a large step nor a DWORD current can overflow before
    // clamping.
    long long target = static_cast<long long>(current) + step;
    if (target < m_minBrightness) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness dwAdjustBrightnessTo(%d) < 0, so adjust it to 0",
                 static_cast<int>(target));
        target = m_minBrightness;
    } else if (target > m_maxBrightness) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness dwAdjustBrightnessTo(%d) > 100, so adjust it to 100",
                 static_cast<int>(target));
        target = m_maxBrightness;
    } else {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness, bright need to adjust to value:%u",
                 static_cast<DWORD>(target));
    }
    // target lies in the range here, so the cast to DWORD is exact for the default 0..100.
    DWORD to = static_cast<DWORD>(target);
    if (!setBrightness(to)) {
        gLog.log(L"HvnWmiBrightnessControl::ajustBrightness setBrightness fail, dwAdjustBrightnessTo:%u", to);
        return false;
    }
    gLog.log(L"HvnWmiBrightnessControl::ajustBrightness setBrightness success, dwAdjustBrightnessTo:%u", to);
    *result = to;
    return true;
}
