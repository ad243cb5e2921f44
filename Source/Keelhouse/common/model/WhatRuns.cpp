#include "WhatRuns.h"

#include "QMReg.h"

#include <cstdio>

namespace AssignmentRules {

namespace {

const wchar_t* const kEnvNames[WT_COUNT] = {L"normal", L"winlogon", L"fn"};

std::wstring format(const wchar_t* pattern, const wchar_t* env, const std::wstring& more = std::wstring())
{
    wchar_t text[160] = {};
    _snwprintf(text, 159, pattern, env);
    return text + more;
}

std::wstring recordText(const FuncData& f)
{
    wchar_t code[32] = {};
    _snwprintf(code, 31, L"FunctionCode:0x%04x", f.FunctionCode);
    return code + (L" AppPath:" + f.AppPath) + L" AppParameter:" + f.AppParameter;
}

// Why the rules refuse F as BUTTON's record of WT: empty when they take it.
std::wstring refusal(const CQMXml& model, const ButtonRecords& button, DWORD wt, const StoredRecord& stored,
                     const Standing& standing, bool user)
{
    std::wstring why;
    const std::wstring env = kEnvNames[wt];
    if (stored.found != RecordRead::Whole)
        return (user ? L"the user's " : L"the ") + env + L" function refused, value " +
               funcFieldNames(stored.unread) + L" could not be read whole with its type";
    if (sameAssignment(stored.record, button.defaults[wt]))
        return std::wstring();
    Verdict v = judge(model, button, wt, stored.record, standing.securitySetting, standing.nightVision, &why);
    if (v == Verdict::Taken)
        return std::wstring();
    // A user's record on a button they may not program: said as the
    // refresh has always said it.
    if (v == Verdict::NotProgrammable && user)
        return L"is not programmable, the user's " + env + L" function refused, " + recordText(stored.record);
    return (user ? L"the user's " : L"the ") + env + L" function refused, " + why;
}

} // namespace

StoredRecord readCurrent(QMReg& reg, HKEY root, DWORD wt, DWORD buttonId)
{
    StoredRecord stored;
    stored.found = reg.readBtnFuncData(root, BCT_CURRENT, wt, buttonId, stored.record, &stored.unread, &stored.written);
    return stored;
}

Outcome whatRuns(const CQMXml& model, const ButtonRecords& button, DWORD wt, const StoredRecord& machine,
                 const StoredRecord& user, const Standing& standing)
{
    Outcome out;
    if (wt >= WT_COUNT)
        return out;
    const wchar_t* env = kEnvNames[wt];
    const FuncData& def = button.defaults[wt];
    const bool userChanging = user.found == RecordRead::Changing;

    // What runs without the user's record, and how to say so.
    FuncData fallback = def;
    Source fallbackSource = Source::Default;
    std::wstring fallbackWhy = L"the default runs";
    bool machineChanging = false;
    if (!standing.userBased) {
        machineChanging = machine.found == RecordRead::Changing;
        const bool stored = machine.found == RecordRead::Whole || machine.found == RecordRead::ValueMissing;
        out.machineRefused = stored ? refusal(model, button, wt, machine, standing, false) : L"";
        if (machine.found == RecordRead::Whole && out.machineRefused.empty()) {
            fallback = machine.record;
            fallbackSource = Source::Machine;
            fallbackWhy = L"the machine's stays";
        }
    }
    out.record = out.fallback = fallback;
    out.source = fallbackSource;
    out.unsettled = machineChanging || userChanging;

    if (userChanging) {
        out.why = format(L"the user's %s function kept changing while read, ", env) + fallbackWhy;
        return out;
    }
    if (user.found == RecordRead::NotRead) {
        out.why = format(L"no current %s function of the user's, ", env) + fallbackWhy;
        return out;
    }
    // The events can be set by anyone at any time: a user's record the
    // machine's has been written over since is an older choice, and never
    // goes back to every user. A machine's key that cannot be read whole (a
    // copy cut off after its first values) holds no record to be older than.
    const FILETIME machineWritten = machine.found == RecordRead::Whole ? machine.written : FILETIME();
    const bool newer = QMReg::storedAfter(user.written, machineWritten);
    if (!standing.userBased && !newer) {
        out.why = format(L"the user's %s function was stored before the machine's was last written, ", env) +
                  fallbackWhy;
        return out;
    }
    // Only what the configuration program would have let the user store,
    // read whole, runs; the button's own default always may.
    std::wstring no = refusal(model, button, wt, user, standing, true);
    if (!no.empty()) {
        out.why = no + L"; " + fallbackWhy;
        return out;
    }
    // A program a user picked runs for every user only when an administrator
    // gave it; a user's own counts for their presses alone, so it never
    // reaches the machine's records.
    const bool ownOnly = givesAProgram(model, user.record) &&
                         !(standing.consoleUserIsAdministrator && standing.consoleUserIsAdministrator());
    if (ownOnly && !standing.userBased) {
        out.why = format(L"the user's %s function gives a program, which only an administrator gives every user, ",
                         env) +
                  recordText(user.record) + L"; " + fallbackWhy;
        return out;
    }
    out.record = user.record;
    out.source = Source::User;
    out.why = format(L"current %s function", env);
    if (ownOnly)
        out.note = L", the user's own: not an administrator, not copied to the machine's records";
    else if (!newer)
        out.note = L", the user's own: stored before the machine's was last written, not copied to the machine's "
                   L"records";
    else
        out.copyToMachine = true;
    return out;
}

bool usersSettingsTaken(const QMSettings& user, const FILETIME& userWritten, const FILETIME& machineWritten,
                        bool administrator, QMSettings* taken, std::wstring* why)
{
    why->clear();
    if (!QMReg::storedAfter(userWritten, machineWritten)) {
        *why = L"the user's settings were stored before the machine's were last written, nothing copied";
        return false;
    }
    *taken = user;
    // Whose assignments count and whether the Security button may be
    // changed hold for every user of the machine: an administrator's to set.
    if (!administrator) {
        if (user.settingBased[0] != L'\0' || user.securityButtonProgramable != QM_UNSET)
            *why = L"the console user is not an administrator, SettingBased and SecurityButtonProgramable left out";
        taken->settingBased[0] = L'\0';
        taken->securityButtonProgramable = QM_UNSET;
    }
    return true;
}

DWORD securitySettingInForce(const QMSettings& machine, bool userTaken, const QMSettings& taken)
{
    if (userTaken && taken.securityButtonProgramable < 2)
        return taken.securityButtonProgramable;
    return machine.securityButtonProgramable;
}

} // namespace AssignmentRules
