/*
 * Loads the base screen data and then, only when the night-vision switch is detected, marks as
 * non-programmable each button layout whose normal-environment default function the night-vision
 * rule fixes.
 */
#include "ConfigurationUIWSA2.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "CQMXml.h"

bool ConfigurationUIWSA2::loadData(const std::wstring& screenResolution)
{
    gLog.log(L"QMReg::ConfigurationUIWSA2::loadData entry");
    if (!ConfigurationUIBase::loadData(screenResolution))
        return false;
    bool nvis = AssignmentRules::nightVisionSwitchDetected();
    gLog.log(L"QMReg::ConfigurationUIWSA2::loadData isSupportNvis=%d", nvis ? 1 : 0);
    Style* style = m_ConfigurationUIData.DATA.configurationUI;
    if (!nvis || !style)
        return true;
    CQMXml& model = CQMXml::getInstance();
    // A layout whose Id names no device button, or whose default names no known function, is left
    // as loaded.
    for (const auto& layout : style->ButtonStyles) {
        DeviceButton* button = model.findDeviceButton(layout->Id);
        FuncData* f = button ? model.findFunction(button->DefaultConfigurations[WT_NORMAL].FunctionId) : nullptr;
        if (!f)
            continue;
        DWORD code = f->FunctionCode;
        // Only Programable changes, and the layout stays in the list.
        if (AssignmentRules::nightVisionFixes(code)) {
            layout->Programable = 0;
            gLog.log(L"QMReg::ConfigurationUIWSA2::loadData change Button%d FunctionCode:0x%04x to non-programable",
                     layout->Id, code);
        }
    }
    return true;
}
