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

// The file's layouts of button BUTTONID together, since the service cannot
// know the screen's resolution: programmable only when none marks it
// otherwise; excluding every function Id any of them excludes (OWN, the
// screen's own layout's list, first).
bool programmableInEveryLayout(const CQMXml& model, DWORD buttonId);
std::wstring excludedInAnyLayout(const CQMXml& model, DWORD buttonId, const std::wstring& own);

// Whether a function of CODE is offered for button BUTTONID in WT: one that
// the device lists for WT and that no layout of the button excludes.
bool offers(const CQMXml& model, DWORD buttonId, DWORD wt, DWORD code);

const DWORD FN_FUNCTION_CODE = 0x03;

// One button as a stored record is judged against: its Id, its defaults and
// the records it holds, those of earlier environments of the same pass
// already judged (Normal, Winlogon, Fn in turn).
struct ButtonRecords {
    DWORD id;
    const FuncData* defaults; // WT_COUNT records
    const FuncData* current;  // WT_COUNT records
};

// Whether a user may give the button another function at all: the Security
// button follows SECURITYSETTING when it is 0 or 1; under the night-vision
// rule its buttons are fixed; any other button must not be marked
// non-programmable in any layout of the file.
bool userMayProgram(const CQMXml& model, const ButtonRecords& button, DWORD securitySetting, bool nightVision);

enum class Verdict { Taken, NotProgrammable, Refused };

// F is the Fn function as the device file names it, with no program and no
// parameter: the only record the Fn layer takes paired with the desktop's Fn.
bool isFnsOwnRecord(const CQMXml& model, const FuncData& f);
// Whether a press can run record F as it stands: the customization
// function's command must fit its tool's line (CustomizeCommand); WHY says
// why not. Refused records give way to the default, on the screen as in the
// service.
bool commandFits(const FuncData& f, std::wstring* why);

// Whether a stored record F for BUTTON in WT, read whole, may become its
// assignment; WHY says why not. A record that only
// repeats the button's current one changes nothing and is taken, and so is
// Fn's own record on the Fn layer of a button whose Normal or Winlogon
// record is Fn: the screen pairs them.
Verdict judge(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f, DWORD securitySetting,
              bool nightVision, std::wstring* why);

// Whether F, read from the machine's records as BUTTON's default of WT,
// names a function the button can run there: one offered for it in WT, or,
// on the Fn layer, Fn's own record where its desktop or logon default is Fn.
// WHY says why not.
bool defaultRunsThere(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f,
                      std::wstring* why);

// Whether a record read as the button's current one when assignments are
// loaded counts: its default always does, anything else as JUDGE says
// (WHY then says why not).
bool takenWhenLoaded(const CQMXml& model, const ButtonRecords& button, DWORD wt, const FuncData& f,
                     DWORD securitySetting, bool nightVision, std::wstring* why);

// The four stored values of A and B are the same.
bool sameRecord(const FuncData& a, const FuncData& b);
// Function, program and parameter are the same: what a press runs.
bool sameAssignment(const FuncData& a, const FuncData& b);

} // namespace AssignmentRules
