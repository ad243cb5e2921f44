// What a user may give a button: the decisions by which the configuration
// screen offers functions, shared with the service, which applies them to
// whatever a user's hive holds (a hive can be written without the screen).
#pragma once

#include "CQMXml.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace AssignmentRules {

const DWORD SECURITY_FUNCTION_CODE = 0x0A;

// The function records the device lists for work environment WT, in list order.
std::vector<FuncData*> listedFunctions(const CQMXml& model, DWORD wt);

// The function Ids of an ExcludeFunctionIds text; pieces without digits name none.
std::set<DWORD> excludedFunctionIds(const std::wstring& ids);

// The Security button (normal default 0x0A) follows the
// "SecurityButtonProgramable" setting when it is 0 or 1: true then, with
// the answer in PROGRAMMABLE. False: the button's layout decides.
bool securitySettingDecides(DWORD defaultNormalCode, DWORD setting, bool* programmable);

// The family whose screen fixes the night-vision buttons while the device
// has the NVIS switch.
bool isNightVisionFamily(const std::wstring& modelName);
// The service's start-up found the NVIS switch (its "DetectFunction" result).
bool nightVisionSwitchDetected();
// The rule holds for MODELNAME: that family, with the switch.
bool nightVisionRuleApplies(const std::wstring& modelName);
// Under the rule, a button with this normal default function is fixed.
bool nightVisionFixes(DWORD defaultNormalCode);

// Whether a function of CODE is offered for button BUTTONID in WT: one that
// the device lists for WT and that no layout of the button excludes.
bool offers(const CQMXml& model, DWORD buttonId, DWORD wt, DWORD code);

} // namespace AssignmentRules
