// Registry store shared by the service and the configuration program. The
// service's build (khcommon) writes the local-machine hive; the configuration
// program's build (khcommon_cfg, KH_CONFIG_PROGRAM) writes the current user's.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <cwchar>
#include <string>

const size_t QMREG_KEY_CAPACITY = 260;

// Under the product key in the local-machine hive: the running service's
// "SettingBased", the one it read at its start and uses until it stops, with
// its "ServiceName" and "ProcessId". The machine's "Settings" may already
// hold a user's later choice. Volatile (gone at reboot), removed at the
// service's stop, owned by the system account; users may only read it.
const wchar_t QMREG_RUNNING_KEY[] = L"Running";

// What a stored "SettingBased" means, for the service and the program alike:
// anything but exactly "User" is "Device".
inline bool isUserBased(const wchar_t* settingBased)
{
    return wcsncmp(settingBased, L"User", 16) == 0;
}
inline bool isUserBased(const QMSettings& settings)
{
    return isUserBased(settings.settingBased);
}

// The four values of a stored function record, as bits: which of them a
// read could not take whole.
enum : DWORD {
    FUNC_FIELD_NAME = 1,
    FUNC_FIELD_CODE = 2,
    FUNC_FIELD_PATH = 4,
    FUNC_FIELD_PARAMETER = 8
};
// The names of the values that FIELDS marks, for the log ("Name, AppPath").
std::wstring funcFieldNames(DWORD fields);

// What a read of a stored function record found. Only Whole gives the
// record; after any other result it is as it was. Not a truth value, so
// that no caller takes a record with a value missing for one read whole.
enum class RecordRead {
    Whole,
    // The key was read from one state but lacks a value, or holds one that
    // cannot be read with its type (its writer made it anew and has not
    // filled it yet, or it was damaged); UNREAD names which.
    ValueMissing,
    // Written meanwhile on every try.
    Changing,
    // No such key (nothing stored), no console user, or it could not be opened.
    NotRead
};

// Which step of a record's write failed, with the system's answer.
struct BtnFuncWriteFailure {
    enum Step {
        NONE,
        KEY_NAME, // no key name for the record (a bad type or layer, or too long)
        REMOVAL,  // the record's key as it stood could not be removed
        CREATION, // its new key could not be made
        VALUE     // VALUE could not be written
    };
    Step step = NONE;
    DWORD error = ERROR_SUCCESS;
    std::wstring value;
};

class QMReg {
public:
    bool getBtnFuncSubKey(DWORD btnConfigurationType, DWORD wt, DWORD buttonId, wchar_t* subKey);

#ifdef KH_CONFIG_PROGRAM
    // Always "CurrentFunction" of the current user; root and type are ignored.
    // Writes the whole record; false when the key or any value could not be
    // written, the step in FAILURE (when given) and its error also the last
    // error.
    bool writeBtnFuncData(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, const FuncData& data,
                          BtnFuncWriteFailure* failure = nullptr);
    // Removes the current user's record of WT and BUTTONID; true when it is
    // gone (or was never there).
    bool deleteBtnFuncData(DWORD wt, DWORD buttonId);
    // The current user's key then holds exactly the values SETTINGS gives
    // (valid ones); the others are removed from it.
    bool writeQMSettings(HKEY root, const QMSettings& settings);
    // The machine's copy that the service keeps, and the current user's own
    // (what this program stored for them); WRITTEN, when given, receives when
    // the key was last written.
    bool readQMSettings(QMSettings& settings, FILETIME* written = nullptr);
    bool readOwnQMSettings(QMSettings& settings, FILETIME* written = nullptr);
    // True when the running service uses "User": what it recorded at its
    // start, or, while no service runs (none recorded, or the one recorded
    // has died without removing its record), what its next start reads from
    // the machine's copy.
    bool runningServiceIsUserBased();
    // Whether the service recorded under QMREG_RUNNING_KEY still runs:
    // SERVICENAME runs as process PROCESSID by the service manager, and that
    // process lives and began before WRITTEN, when its record was made.
    typedef bool (*ServiceRunsFn)(const std::wstring& serviceName, DWORD processId, const FILETIME& written);
    static void setServiceRunsForTest(ServiceRunsFn fn);
#else
    // The record into a new key of the local-machine hive; a default
    // record's key goes with whatever stands under it. False when a step
    // failed: which one in FAILURE (when given), its error also the last
    // error.
    bool writeBtnFuncData(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, const FuncData& data,
                          BtnFuncWriteFailure* failure = nullptr);
    // False when the key or any value to be written could not be written. A
    // value already stored as given is left alone, so the key's last-write
    // time moves only when a value changes.
    bool writeQMSettings(HKEY root, const QMSettings& settings);
    // With HKEY_USERS and ADMINISTRATOR given, also whether the hive's user
    // (the console user, from the same token) is an administrator; WRITTEN,
    // when given, receives when the key was last written.
    bool readQMSettings(HKEY root, QMSettings& settings, bool* administrator = nullptr, FILETIME* written = nullptr);
    // Records the basis this start uses under QMREG_RUNNING_KEY, with the
    // service's name and process, and removes it.
    bool writeRunningSettingBased(bool userBased, const std::wstring& serviceName, DWORD processId);
    bool deleteRunningSettingBased();
    bool writeDeviceInfo(HKEY root, const DeviceInfo& info);
    bool writeDetectFunctionInfo(const DetectFunctionInfo& info);
    bool deleteDetectFunctionInfo();
    bool writeFunctionDatas(const std::wstring& subKey, const std::wstring& valueName, const std::wstring& text);
    bool readFunctionDatas(const std::wstring& subKey, const std::wstring& valueName, std::wstring& text);
#endif
    // The record of WT and BUTTONID, its four values from one state of the
    // key, told without the clock: no write from before they were read to
    // after (the key's change notice and last-write time; without a notice,
    // two reads that agree). A key written meanwhile is read again, and one
    // that keeps changing is given up. A value that cannot be read (missing,
    // another type, too long) makes it ValueMissing, its bit set in UNREAD
    // when given. DATA is filled only for Whole; WRITTEN, when given,
    // receives when the key was last written as read (Whole or
    // ValueMissing). The service's build stamps a machine key written ahead
    // of the clock anew.
    [[nodiscard]] RecordRead readBtnFuncData(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId,
                                             FuncData& data, DWORD* unread = nullptr, FILETIME* written = nullptr);
    // When the record's key was last written; false (WRITTEN zero) when the
    // key cannot be opened. The service's build then stamps a machine key
    // written ahead of the clock anew (WRITTEN is the time found).
    bool readBtnFuncWritten(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, FILETIME& written);

    // The one rule for a user's choice beside the machine's copy (a record,
    // or the settings): the user's counts only when it was stored strictly
    // after the machine's was last written, so that no older choice is put
    // back over a newer one. A zero MACHINE (no copy) is older than any.
    // A time ahead of the clock (stamped before the clock was set back)
    // orders only against another time ahead of it: against one that is
    // not, the user's does not count.
    static bool storedAfter(const FILETIME& user, const FILETIME& machine);
    // The rule applied to the current record of WT and BUTTONID: USERROOT is
    // HKEY_CURRENT_USER (the configuration program's own) or HKEY_USERS (the
    // console user's, as the service reads it). False when the user has no
    // such record.
    bool userBtnFuncDataIsNewer(HKEY userRoot, DWORD wt, DWORD buttonId);
    bool readDetectFunctionInfo(DetectFunctionInfo& info);

    // SID string of the user of the active console session, from that
    // session's own token.
    bool getCurrentUserSid(wchar_t* sid);
    // The same, and in ADMINISTRATOR (when given) whether that token is in
    // the Administrators group (for a token that UAC filtered, its linked
    // full token); a check that fails answers no.
    bool getCurrentUser(wchar_t* sid, bool* administrator);

    // Tests move the product key to a key of their own and stand in for the
    // console session's token query (no user logged on cannot happen under Wine).
    typedef BOOL (*QueryUserTokenFn)(ULONG sessionId, PHANDLE token);
    static void setProductKeyForTest(const wchar_t* productKey);
    static void setQueryUserTokenForTest(QueryUserTokenFn fn);
    // And for the writes of values (RegSetValueEx), so that one can fail.
    typedef LONG (*SetValueFn)(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes);
    static void setSetValueForTest(SetValueFn fn);
    // And for the removal of a record's key (RegDeleteKeyEx), so that it can fail.
    typedef LONG (*DeleteKeyFn)(HKEY root, const wchar_t* subKey);
    static void setDeleteKeyForTest(DeleteKeyFn fn);
    // And for the clock that tells a time ahead of it.
    typedef void (*ClockFn)(FILETIME* now);
    static void setClockForTest(ClockFn fn);
    static const wchar_t* productKey();

private:
    // The record's key under ROOT, through the console user's SID for HKEY_USERS.
    bool btnFuncKey(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, wchar_t* fullKey,
                    const wchar_t* caller);
};
