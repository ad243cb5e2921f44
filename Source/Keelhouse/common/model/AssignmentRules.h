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

// Whether RECORD gives its button a program of a user's choosing, which in
// Device mode only an administrator may give every user: a function that
// starts the program its record names as the console user, or hands it on
// (0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0E, 0x11, 0x14, 0x1A),
// with a program that the device file does not give that function, or with
// a parameter that reaches the program as text and is not the file's for
// that program. A record without a program starts nothing and gives none.
bool givesAProgram(const CQMXml& model, const FuncData& record);

// Whether a function of CODE is offered for button BUTTONID in WT: one that
// the device lists for WT and that no layout of the button excludes.
bool offers(const CQMXml& model, DWORD buttonId, DWORD wt, DWORD code);

} // namespace AssignmentRules
