/*
 * Shared style lookup for the layers' loadData, logging the caller's line on null.
 */
#include "LayerBase.h"

#include "CHVLog.h"
#include "ConfigurationUIData.h"

Style* LayerBase::chosenStyle(ConfigurationUIData& data, const wchar_t* failLine)
{
    Style* style = data.DATA.configurationUI;
    if (!style)
        gLog.log(failLine);
    return style;
}
