/*
 * Picks the screen class for a model: a name in the night-vision family gets ConfigurationUIWSA2,
 * and any other name or a null one gets ConfigurationUIBase, allocated without throwing.
 */
#include "ConfigurationUIFactory.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "ConfigurationUIWSA2.h"

#include <cwchar>
#include <new>

ConfigurationUIBase* ConfigurationUIFactory::create(const wchar_t* modelName, HWND ownerDlg)
{
    if (modelName && AssignmentRules::isNightVisionFamily(modelName)) {
        gLog.log(L"ConfigurationUIFactory::create ConfigurationUIWSA2");
        return new (std::nothrow) ConfigurationUIWSA2(ownerDlg);
    }
    gLog.log(L"ConfigurationUIFactory::create ConfigurationUIBase");
    return new (std::nothrow) ConfigurationUIBase(ownerDlg);
}
