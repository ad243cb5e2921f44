// Adapts the loaded device configuration to the optional parts that the
// service detected, so that nothing offers or triggers missing hardware.
#pragma once

#include "CQMXml.h"

#include <windows.h>

#include <string>

class SmartChangeQmXmlData {
public:
    explicit SmartChangeQmXmlData(CQMXml* model) : m_model(model) {}

    // The whole sequence, from the "DetectFunction" results in the registry.
    void adjustForDetectedFunctions();

    void fillEmptyDefaultAppPathAndParameter();
    void ifNotSupportFunctionChangeButtonDefaultConfiguration(DWORD functionCode);
    void ifNotSupportFunctionDeleteButtonWithTheDefaultConfiguration();
    void noSupportRemoveFromFunctionIds(DWORD functionCode);

    static int getReplacementFunctionId(DWORD functionCode, const std::wstring& appParameter);
    std::wstring removeFunctionIdsByFunctionCode(const std::wstring& list, DWORD functionCode) const;
    static std::wstring removeFunctionIdFromIds(DWORD id, const std::wstring& list);

private:
    bool usesCode(const DefaultConfiguration& configuration, DWORD functionCode) const;

    CQMXml* m_model;
};
