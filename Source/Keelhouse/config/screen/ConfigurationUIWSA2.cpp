#include "ConfigurationUIWSA2.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "QMReg.h"

bool ConfigurationUIWSA2::loadData(const std::wstring& screenResolution)
{
    gLog.log(L"QMReg::ConfigurationUIWSA2::loadData entry");
    if (!ConfigurationUIBase::loadData(screenResolution))
        return false;
    DetectFunctionInfo nvis;
    copyFixedText(nvis.name, L"NvisSwitch");
    nvis.support = FALSE;
    QMReg reg;
    reg.readDetectFunctionInfo(nvis);
    gLog.log(L"QMReg::ConfigurationUIWSA2::loadData isSupportNvis=%d", nvis.support);
    Style* style = m_ConfigurationUIData.DATA.configurationUI;
    if (!nvis.support || !style)
        return true;
    CQMXml& model = CQMXml::getInstance();
    for (const auto& layout : style->ButtonStyles) {
        DeviceButton* button = model.findDeviceButton(layout->Id);
        FuncData* f = button ? model.findFunction(button->DefaultConfigurations[WT_NORMAL].FunctionId) : nullptr;
        if (!f)
            continue;
        DWORD code = f->FunctionCode;
        if (code == 0x10 || code == 0x12 || code == 0x13 || code == 0x14) {
            layout->Programable = 0;
            gLog.log(L"QMReg::ConfigurationUIWSA2::loadData change Button%d FunctionCode:%04x to non-programable",
                     layout->Id, code);
        }
    }
    return true;
}
