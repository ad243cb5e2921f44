// One process-wide WMI connection to ROOT\CIMV2 for text queries. The
// calling thread must already be in a COM apartment.
#pragma once

#include <windows.h>

#include <string>

struct IWbemLocator;
struct IWbemServices;

class WmiQueryUtil {
public:
    WmiQueryUtil();
    ~WmiQueryUtil();
    WmiQueryUtil(const WmiQueryUtil&) = delete;
    WmiQueryUtil& operator=(const WmiQueryUtil&) = delete;

    static WmiQueryUtil& getInstance();

    bool init();
    // True when the query ran; OUT then holds the last object's text, if any.
    bool queryStringValue(const wchar_t* query, const wchar_t* property, std::wstring& out);
    // Lets the connection go; called before the program leaves its apartment.
    void release();

private:
    bool m_ready;
    IWbemServices* m_services;
    IWbemLocator* m_locator;
};
