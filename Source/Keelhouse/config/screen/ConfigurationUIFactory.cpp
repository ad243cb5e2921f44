#include "ConfigurationUIFactory.h"

#include "CHVLog.h"
#include "ConfigurationUIWSA2.h"

#include <cwchar>
#include <new>

ConfigurationUIBase* ConfigurationUIFactory::create(const wchar_t* modelName, HWND ownerDlg)
{
    static const wchar_t* const kWsa2Family[] = {L"WSA1", L"WSA2", L"WSA3", L"WSA4", L"WSB1", L"WSB2",
                                                 L"WSB3", L"WSB4", L"WSC1", L"WSC2", L"WSC3", L"WSC4"};
    for (const wchar_t* name : kWsa2Family) {
        if (modelName && wcscmp(modelName, name) == 0) {
            gLog.log(L"ConfigurationUIFactory::create ConfigurationUIWSA2");
            return new (std::nothrow) ConfigurationUIWSA2(ownerDlg);
        }
    }
    gLog.log(L"ConfigurationUIFactory::create ConfigurationUIBase");
    return new (std::nothrow) ConfigurationUIBase(ownerDlg);
}
