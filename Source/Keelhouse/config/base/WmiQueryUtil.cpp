/*
 * Keeps one WMI connection to ROOT\CIMV2 for the process and runs WQL queries on it that read one
 * string property. init connects once and marks the object ready, and queryStringValue does
 * nothing until then. release drops both interfaces, either on a failed init or at destruction.
 */
#include "WmiQueryUtil.h"

#include "CHVLog.h"

#include <objbase.h>
#include <wbemidl.h>

WmiQueryUtil::WmiQueryUtil() : m_ready(false), m_services(nullptr), m_locator(nullptr) {}

WmiQueryUtil::~WmiQueryUtil()
{
    // A failed init has already released its interfaces, so only a ready object has anything to
    // drop.
    if (m_ready)
        release();
}

WmiQueryUtil& WmiQueryUtil::getInstance()
{
    static WmiQueryUtil instance;
    return instance;
}

void WmiQueryUtil::release()
{
    if (m_services)
        m_services->Release();
    if (m_locator)
        m_locator->Release();
    m_services = nullptr;
    m_locator = nullptr;
    m_ready = false;
}

bool WmiQueryUtil::init()
{
    // Calls made after a successful connect return at once.
    if (m_ready)
        return true;
    // COM belongs to the program (one apartment entered at start), not to this helper.
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                          reinterpret_cast<void**>(&m_locator));
    if (SUCCEEDED(hr)) {
        BSTR ns = SysAllocString(L"ROOT\\CIMV2");
        hr = m_locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_services);
        SysFreeString(ns);
    }
    // Impersonation level is set on the services proxy so the WMI provider can act as the caller.
    if (SUCCEEDED(hr))
        hr = CoSetProxyBlanket(m_services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    // Any failed step releases what was made, so a later init starts again from nothing.
    if (FAILED(hr)) {
        gLog.log(L"WmiQueryUtil::init connect fail, hr=0x%08x", static_cast<unsigned>(hr));
        release();
        return false;
    }
    m_ready = true;
    return true;
}

bool WmiQueryUtil::queryStringValue(const wchar_t* query, const wchar_t* property, std::wstring& out)
{
    if (!m_ready)
        return false;
    BSTR language = SysAllocString(L"WQL");
    BSTR text = SysAllocString(query);
    IEnumWbemClassObject* results = nullptr;
    // Forward-only, immediate-return enumeration; the Next call below waits without a time limit
    // for each object.
    HRESULT hr = m_services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                       &results);
    SysFreeString(language);
    SysFreeString(text);
    if (FAILED(hr) || !results) {
        gLog.log(L"WmiQueryUtil::queryStringValue ExecQuery fail, hr=0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    // Each object with a string value overwrites OUT, so the last one wins; objects without one
    // leave OUT unchanged.
    for (;;) {
        IWbemClassObject* obj = nullptr;
        ULONG got = 0;
        hr = results->Next(WBEM_INFINITE, 1, &obj, &got);
        if (FAILED(hr) || got == 0 || !obj)
            break;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(obj->Get(property, 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
            out = v.bstrVal;
        VariantClear(&v);
        obj->Release();
    }
    results->Release();
    // True means the query ran, whether or not any object held the property. In that case OUT
    // keeps what it held before.
    return true;
}
