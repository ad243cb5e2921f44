// What a button runs in one environment, judged from what the two hives
// hold: the one answer the service's start, refresh and re-judgement put in
// force and the configuration screen shows.
#pragma once

#include "AssignmentRules.h"
#include "QMReg.h"

#include <windows.h>

#include <functional>
#include <string>

namespace AssignmentRules {

// A button record as read from one hive.
struct StoredRecord {
    RecordRead found = RecordRead::NotRead;
    FuncData record;         // only when found Whole
    DWORD unread = 0;        // FUNC_FIELD_* bits: the values missing (ValueMissing)
    FILETIME written = {};   // when its key was last written
};

// The current record of WT and BUTTONID as ROOT holds it.
StoredRecord readCurrent(QMReg& reg, HKEY root, DWORD wt, DWORD buttonId);

// What the judgement stands on besides the records.
struct Standing {
    bool userBased = false;             // the running basis
    DWORD securitySetting = QM_UNSET;   // "SecurityButtonProgramable" in force
    bool nightVision = false;           // the night-vision rule applies
    // Whether the console user is an administrator; asked only for a
    // record that gives a program.
    std::function<bool()> consoleUserIsAdministrator;
};

enum class Source { Default, Machine, User };

struct Outcome {
    FuncData record;          // what runs
    Source source = Source::Default;
    // The service copies RECORD to the machine's records; when that copy
    // fails, FALLBACK runs (what runs without the user's record).
    bool copyToMachine = false;
    FuncData fallback;
    // The user's record kept changing while read: a running service keeps
    // what it runs until the next refresh.
    bool unsettled = false;
    // For the log: how RECORD was chosen, naming the environment (without
    // the record itself, which the caller adds); and, on the device's basis,
    // why the machine's record was refused (empty when it was not).
    std::wstring why;
    std::wstring machineRefused;
    // Said after the record when the user's runs: why it is not copied.
    std::wstring note;
};

// On the user's basis the console user's record runs when the rules take
// it, else the default. On the device's basis the machine's record runs
// (when the rules take it, else the default), unless the console user
// stored a record after the machine's was last written that the rules take
// and that gives no program, or is an administrator's: that one runs and
// goes to the machine's records. A machine's record not read whole is none
// for that order, on either basis. A user's record that runs on the user's
// basis goes there too under the same conditions. USER is the console
// user's record (the user's own for the screen), MACHINE the machine's
// "CurrentFunction"; BUTTON's current records are the layers this pass
// already decided.
Outcome whatRuns(const CQMXml& model, const ButtonRecords& button, DWORD wt, const StoredRecord& machine,
                 const StoredRecord& user, const Standing& standing);

// The console user's settings as the service takes them over the machine's
// copy: none (false, WHY says why) when they were stored before the
// machine's were last written; without "SettingBased" and
// "SecurityButtonProgramable" unless the user is an administrator (WHY then
// says so, TAKEN still true).
bool usersSettingsTaken(const QMSettings& user, const FILETIME& userWritten, const FILETIME& machineWritten,
                        bool administrator, QMSettings* taken, std::wstring* why);

// "SecurityButtonProgramable" in force: the user's taken value when it is
// 0 or 1, else the machine's.
DWORD securitySettingInForce(const QMSettings& machine, bool userTaken, const QMSettings& taken);

} // namespace AssignmentRules
