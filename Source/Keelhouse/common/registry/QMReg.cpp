#include "QMReg.h"

#include "CHVLog.h"
#include "OwnedHandle.h"

#include <sddl.h>
#include <wtsapi32.h>

#include <cwchar>
#include <vector>

namespace {

const wchar_t kDefaultProductKey[] = L"Software\\Workhaven\\Quillmark";
wchar_t gProductKey[QMREG_KEY_CAPACITY] = L"Software\\Workhaven\\Quillmark";
QMReg::QueryUserTokenFn gQueryUserToken = nullptr;
QMReg::SetValueFn gSetValue = nullptr;
QMReg::DeleteKeyFn gDeleteKey = nullptr;

LONG setValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes)
{
    if (gSetValue != nullptr)
        return gSetValue(key, name, type, data, bytes);
    return RegSetValueExW(key, name, 0, type, data, bytes);
}

LONG deleteKey(HKEY root, const wchar_t* subKey)
{
    if (gDeleteKey != nullptr)
        return gDeleteKey(root, subKey);
    return RegDeleteKeyExW(root, subKey, KEY_WOW64_64KEY, 0);
}

// A record's key with whatever stands under it: its sub keys first, each
// with its tree, the key itself last, so that a failure never leaves the
// record's own values partly removed.
LONG deleteKeyWithSubKeys(HKEY root, const wchar_t* subKey)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(root, subKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return rc;
    // A key that cannot be listed is left to the removal's own answer.
    if (rc == ERROR_SUCCESS) {
        std::vector<std::wstring> names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256] = {};
            DWORD chars = ARRAYSIZE(name);
            rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, chars);
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            rc = ERROR_SUCCESS;
        for (size_t i = 0; rc == ERROR_SUCCESS && i < names.size(); ++i) {
            rc = RegDeleteTreeW(key, names[i].c_str());
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
            if (rc != ERROR_SUCCESS)
                gLog.log(L"QMReg::writeBtnFuncData RegDeleteTree %s\\%s fail, GetLastError:%d", subKey,
                         names[i].c_str(), rc);
        }
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return deleteKey(root, subKey);
}

const DWORD kTextBufferBytes = 2048;

#ifdef KH_CONFIG_PROGRAM
HKEY const kWriteRoot = HKEY_CURRENT_USER;
#else
HKEY const kWriteRoot = HKEY_LOCAL_MACHINE;
#endif

class RegKey {
public:
    RegKey() : m_key(nullptr) {}
    ~RegKey()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Create or open with full access; the Win32 result is also the last error.
    LONG create(HKEY root, const wchar_t* subKey)
    {
        LONG rc = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &m_key, nullptr);
        if (rc != ERROR_SUCCESS) {
            m_key = nullptr;
            SetLastError(static_cast<DWORD>(rc));
        }
        return rc;
    }
    LONG open(HKEY root, const wchar_t* subKey, REGSAM access = KEY_READ)
    {
        LONG rc = RegOpenKeyExW(root, subKey, 0, access | KEY_WOW64_64KEY, &m_key);
        if (rc != ERROR_SUCCESS) {
            m_key = nullptr;
            SetLastError(static_cast<DWORD>(rc));
        }
        return rc;
    }
    HKEY get() const { return m_key; }
    void close()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

    LONG setText(const wchar_t* name, const std::wstring& text)
    {
        DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        LONG rc = setValue(m_key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
        if (rc != ERROR_SUCCESS)
            SetLastError(static_cast<DWORD>(rc));
        return rc;
    }
    LONG setDword(const wchar_t* name, DWORD value)
    {
        LONG rc = setValue(m_key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        if (rc != ERROR_SUCCESS)
            SetLastError(static_cast<DWORD>(rc));
        return rc;
    }

    // A text value of at most 2,048 bytes, whole: nothing but NULs after its
    // first NUL and no odd byte. Anything else (missing, too long, cut, not a
    // text type) is reported as not read.
    bool getText(const wchar_t* name, std::wstring& text)
    {
        wchar_t buf[kTextBufferBytes / sizeof(wchar_t)] = {};
        DWORD type = 0;
        DWORD bytes = kTextBufferBytes;
        LONG rc = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes);
        if (rc != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(rc));
            return false;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            SetLastError(ERROR_DATATYPE_MISMATCH);
            return false;
        }
        size_t chars = bytes / sizeof(wchar_t);
        size_t len = 0;
        while (len < chars && buf[len] != L'\0')
            ++len;
        bool whole = bytes % sizeof(wchar_t) == 0;
        for (size_t i = len; i < chars; ++i)
            whole = whole && buf[i] == L'\0';
        if (!whole) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        text.assign(buf, len);
        return true;
    }
    // Exactly four bytes of REG_DWORD; a value of another type or size counts as missing.
    bool getDword(const wchar_t* name, DWORD& value)
    {
        DWORD v = 0;
        DWORD type = 0;
        DWORD bytes = sizeof v;
        LONG rc = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
        if (rc != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(rc));
            return false;
        }
        if (type != REG_DWORD || bytes != sizeof v) {
            SetLastError(ERROR_DATATYPE_MISMATCH);
            return false;
        }
        value = v;
        return true;
    }

private:
    HKEY m_key;
};

// "%s\%s" of two parts into a key buffer; false when it does not fit.
bool joinKey(wchar_t* out, const wchar_t* a, const wchar_t* b)
{
    int n = _snwprintf(out, QMREG_KEY_CAPACITY - 1, L"%s\\%s", a, b);
    out[QMREG_KEY_CAPACITY - 1] = L'\0';
    return n >= 0 && n < static_cast<int>(QMREG_KEY_CAPACITY - 1);
}

BOOL queryUserToken(ULONG sessionId, PHANDLE token)
{
    if (gQueryUserToken != nullptr)
        return gQueryUserToken(sessionId, token);
    return WTSQueryUserToken(sessionId, token);
}

bool inGroup(HANDLE token, PSID group)
{
    // Membership is checked on an impersonation token.
    HANDLE identification = nullptr;
    if (!DuplicateToken(token, SecurityIdentification, &identification))
        return false;
    BOOL member = FALSE;
    bool ok = CheckTokenMembership(identification, group, &member) && member;
    CloseHandle(identification);
    return ok;
}

bool isAdministratorToken(HANDLE token)
{
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size))
        return false;
    if (inGroup(token, administrators))
        return true;
    // An administrator's session token under UAC has the group for denying
    // only; the full token linked to it has it.
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD bytes = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &bytes) ||
        type != TokenElevationTypeLimited)
        return false;
    TOKEN_LINKED_TOKEN linked = {};
    if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &bytes) || linked.LinkedToken == nullptr)
        return false;
    bool member = inGroup(linked.LinkedToken, administrators);
    CloseHandle(linked.LinkedToken);
    return member;
}

} // namespace

void QMReg::setProductKeyForTest(const wchar_t* productKey)
{
    copyFixedText(gProductKey, productKey != nullptr ? productKey : kDefaultProductKey);
}

void QMReg::setQueryUserTokenForTest(QueryUserTokenFn fn)
{
    gQueryUserToken = fn;
}

void QMReg::setSetValueForTest(SetValueFn fn)
{
    gSetValue = fn;
}

void QMReg::setDeleteKeyForTest(DeleteKeyFn fn)
{
    gDeleteKey = fn;
}

const wchar_t* QMReg::productKey()
{
    return gProductKey;
}

bool QMReg::getBtnFuncSubKey(DWORD btnConfigurationType, DWORD wt, DWORD buttonId, wchar_t* subKey)
{
    if (btnConfigurationType != BCT_DEFAULT && btnConfigurationType != BCT_CURRENT) {
        gLog.log(L"QMReg::getBtnFuncSubKey btnConfigurationType(%d) fail", btnConfigurationType);
        return false;
    }
    static const wchar_t* const formats[WT_COUNT] = {L"%s\\%s\\Normal\\Button%d", L"%s\\%s\\Winlogon\\Button%d",
                                                     L"%s\\%s\\Fn\\Button%d"};
    if (wt >= WT_COUNT) {
        if (btnConfigurationType == BCT_DEFAULT)
            gLog.log(L"QMReg::getBtnFuncSubKey BCT_DEFAULT == btnConfigurationType wt(%d) fail", wt);
        else
            gLog.log(L"QMReg::getBtnFuncSubKey BCT_CURRENT == btnConfigurationType wt(%d) fail", wt);
        return false;
    }
    const wchar_t* kind = btnConfigurationType == BCT_DEFAULT ? L"DefaultFunction" : L"CurrentFunction";
    int n = _snwprintf(subKey, QMREG_KEY_CAPACITY - 1, formats[wt], gProductKey, kind, buttonId);
    subKey[QMREG_KEY_CAPACITY - 1] = L'\0';
    return n >= 0 && n < static_cast<int>(QMREG_KEY_CAPACITY - 1);
}

bool QMReg::writeBtnFuncData(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, const FuncData& data,
                             BtnFuncWriteFailure* failure)
{
    (void)root;
#ifdef KH_CONFIG_PROGRAM
    (void)btnConfigurationType;
    btnConfigurationType = BCT_CURRENT;
#endif
    // The step that failed for the caller, and its error as the last error:
    // a caller that reads the last error never names a stale one.
    auto fail = [&](BtnFuncWriteFailure::Step step, DWORD error, const wchar_t* value) {
        if (failure != nullptr) {
            failure->step = step;
            failure->error = error;
            failure->value = value;
        }
        SetLastError(error);
        return false;
    };
    if (failure != nullptr)
        *failure = BtnFuncWriteFailure();
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!getBtnFuncSubKey(btnConfigurationType, wt, buttonId, subKey)) {
        gLog.log(L"QMReg::writeBtnFuncData getBtnFuncSubKey fail");
        return fail(BtnFuncWriteFailure::KEY_NAME, ERROR_INVALID_PARAMETER, L"");
    }
    // The record is written into a new key: a reader meanwhile finds the
    // values written so far and none of the record before (missing values
    // are refused), never a record of two, which a record rewritten value by
    // value in place could give it without any sign. The key's last-write
    // time then also marks this store even when the values equal those it
    // held (Wine leaves the time of a key whose value is set to the same
    // data). A default record's key is the service's own: what anyone put
    // under it goes with it.
    LONG removed = btnConfigurationType == BCT_DEFAULT ? deleteKeyWithSubKeys(kWriteRoot, subKey)
                                                       : deleteKey(kWriteRoot, subKey);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        gLog.log(L"QMReg::writeBtnFuncData RegDeleteKeyEx %s fail, GetLastError:%d", subKey, removed);
        return fail(BtnFuncWriteFailure::REMOVAL, static_cast<DWORD>(removed), L"");
    }
    RegKey key;
    LONG created = key.create(kWriteRoot, subKey);
    if (created != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeBtnFuncData RegCreateKeyEx fail, GetLastError:%d", created);
        return fail(BtnFuncWriteFailure::CREATION, static_cast<DWORD>(created), L"");
    }
    LONG firstRc = ERROR_SUCCESS;
    const wchar_t* firstFailed = L"";
    auto check = [&](LONG rc, const wchar_t* name) {
        if (rc != ERROR_SUCCESS) {
            gLog.log(L"QMReg::writeBtnFuncData RegSetValueEx %s fail, GetLastError:%d", name, rc);
            if (firstRc == ERROR_SUCCESS) {
                firstRc = rc;
                firstFailed = name;
            }
        }
    };
    // Always the four values together: a key never holds parts of two records.
    check(key.setText(L"Name", data.Name), L"Name");
    check(key.setDword(L"FunctionCode", data.FunctionCode), L"FunctionCode");
    check(key.setText(L"AppPath", data.AppPath), L"AppPath");
    check(key.setText(L"AppParameter", data.AppParameter), L"AppParameter");
    if (firstRc != ERROR_SUCCESS)
        return fail(BtnFuncWriteFailure::VALUE, static_cast<DWORD>(firstRc), firstFailed);
    return true;
}

#ifdef KH_CONFIG_PROGRAM
bool QMReg::deleteBtnFuncData(DWORD wt, DWORD buttonId)
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!getBtnFuncSubKey(BCT_CURRENT, wt, buttonId, subKey)) {
        gLog.log(L"QMReg::deleteBtnFuncData getBtnFuncSubKey fail");
        return false;
    }
    LONG rc = RegDeleteKeyExW(kWriteRoot, subKey, KEY_WOW64_64KEY, 0);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        gLog.log(L"QMReg::deleteBtnFuncData RegDeleteKeyEx %s fail, GetLastError:%d", subKey, rc);
        return false;
    }
    return true;
}
#endif

bool QMReg::btnFuncKey(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, wchar_t* fullKey,
                       const wchar_t* caller)
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!getBtnFuncSubKey(btnConfigurationType, wt, buttonId, subKey)) {
        gLog.log(L"%s getBtnFuncSubKey fail", caller);
        return false;
    }
    if (root != HKEY_USERS) {
        copyFixedText(fullKey, QMREG_KEY_CAPACITY, subKey);
        return true;
    }
    wchar_t sid[QMREG_KEY_CAPACITY] = {};
    return getCurrentUserSid(sid) && joinKey(fullKey, sid, subKey);
}

namespace {

// Zero when it cannot be asked.
FILETIME keyWritten(HKEY key)
{
    FILETIME written = {};
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &written) != ERROR_SUCCESS)
        written = FILETIME();
    return written;
}

bool sameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool isZero(const FILETIME& t)
{
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

QMReg::ClockFn gClock = nullptr;

FILETIME clockNow()
{
    FILETIME now = {};
    if (gClock != nullptr)
        gClock(&now);
    else
        GetSystemTimeAsFileTime(&now);
    return now;
}

bool aheadOfClock(const FILETIME& t, const FILETIME& now)
{
    return CompareFileTime(&t, &now) > 0;
}

// The four values as one read of them found them.
struct RecordPass {
    std::wstring name, appPath, appParameter;
    DWORD code = 0;
    DWORD missed = 0;

    void read(RegKey& key)
    {
        name.clear();
        appPath.clear();
        appParameter.clear();
        code = 0;
        missed = 0;
        if (!key.getText(L"Name", name))
            missed |= FUNC_FIELD_NAME;
        if (!key.getText(L"AppPath", appPath))
            missed |= FUNC_FIELD_PATH;
        if (!key.getText(L"AppParameter", appParameter))
            missed |= FUNC_FIELD_PARAMETER;
        if (!key.getDword(L"FunctionCode", code))
            missed |= FUNC_FIELD_CODE;
    }
    bool operator==(const RecordPass& o) const
    {
        return name == o.name && appPath == o.appPath && appParameter == o.appParameter && code == o.code &&
               missed == o.missed;
    }
};

// A record is taken when nothing wrote the key from before its values were
// read to after: its change notice did not fire and its last-write time
// stayed; where the notice cannot be had, a second read must also agree.
// The clock plays no part. A key written meanwhile is read again after a short pause
// that lets the writer's round end; one replaced meanwhile (the program
// writes a record into a new key) is opened again.
const DWORD kRetryPauseMs[] = {0, 1, 2, 4, 8, 16, 32};
const int kReadTries = static_cast<int>(sizeof kRetryPauseMs / sizeof kRetryPauseMs[0]);

#ifndef KH_CONFIG_PROGRAM
// The service's own key written ahead of the clock (the clock was set back
// since) is stamped now, so that a user's choice stored from then on counts
// as after it. Otherwise such a key would hold every later choice back until
// the clock caught up with it. A value of its own is set and removed again:
// a stamp cut off between the two leaves every value of the key as it was.
void restampIfAhead(HKEY root, const wchar_t* subKey, const FILETIME& written)
{
    if (root != HKEY_LOCAL_MACHINE || isZero(written) || !aheadOfClock(written, clockNow()))
        return;
    const wchar_t kStamp[] = L"Stamp";
    RegKey key;
    LONG rc = key.open(HKEY_LOCAL_MACHINE, subKey, KEY_READ | KEY_SET_VALUE);
    if (rc == ERROR_SUCCESS)
        rc = key.setDword(kStamp, 1);
    if (rc == ERROR_SUCCESS)
        rc = RegDeleteValueW(key.get(), kStamp);
    if (rc != ERROR_SUCCESS)
        gLog.log(L"QMReg::restampIfAhead %s was written ahead of the clock, not stamped again, GetLastError:%d",
                 subKey, rc);
    else
        gLog.log(L"QMReg::restampIfAhead %s was written ahead of the clock, stamped now", subKey);
}
#endif

} // namespace

std::wstring funcFieldNames(DWORD fields)
{
    static const struct {
        DWORD bit;
        const wchar_t* name;
    } names[] = {{FUNC_FIELD_NAME, L"Name"},
                 {FUNC_FIELD_CODE, L"FunctionCode"},
                 {FUNC_FIELD_PATH, L"AppPath"},
                 {FUNC_FIELD_PARAMETER, L"AppParameter"}};
    std::wstring out;
    for (const auto& n : names)
        if (fields & n.bit)
            out += (out.empty() ? L"" : L", ") + std::wstring(n.name);
    return out;
}

void QMReg::setClockForTest(ClockFn fn)
{
    gClock = fn;
}

RecordRead QMReg::readBtnFuncData(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, FuncData& data,
                                  DWORD* unread, FILETIME* written)
{
    if (written != nullptr)
        *written = FILETIME();
    if (unread != nullptr)
        *unread = 0;
    wchar_t fullKey[QMREG_KEY_CAPACITY] = {};
    if (!btnFuncKey(root, btnConfigurationType, wt, buttonId, fullKey, L"QMReg::readBtnFuncData"))
        return RecordRead::NotRead;
    gLog.log(L"QMReg::readBtnFuncData HKEY=%x subKey=%s",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(root)), fullKey);
    RegKey key;
    if (key.open(root, fullKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::readBtnFuncData RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return RecordRead::NotRead;
    }
    RecordPass first, second;
    FILETIME before = {};
    bool whole = false;
    for (int attempt = 0; attempt < kReadTries && !whole; ++attempt) {
        if (kRetryPauseMs[attempt] > 0)
            Sleep(kRetryPauseMs[attempt]);
        before = keyWritten(key.get());
        if (isZero(before)) {
            // Deleted under our handle: its writer made it anew.
            key.close();
            if (key.open(root, fullKey) != ERROR_SUCCESS)
                continue;
            before = keyWritten(key.get());
        }
        KernelHandle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        bool watched = changed.get() != nullptr &&
                       RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE) ==
                           ERROR_SUCCESS;
        first.read(key);
        // The notice sees every write from before the first read on; without
        // it a second read must agree.
        if (!watched)
            second.read(key);
        FILETIME after = keyWritten(key.get());
        bool notified = watched && WaitForSingleObject(changed.get(), 0) == WAIT_OBJECT_0;
        whole = !isZero(before) && sameTime(before, after) && !notified && (watched || first == second);
    }
    if (!whole) {
        gLog.log(L"QMReg::readBtnFuncData %s kept changing while read %d times, not taken", fullKey, kReadTries);
        return RecordRead::Changing;
    }
#ifndef KH_CONFIG_PROGRAM
    restampIfAhead(root, fullKey, before);
#endif
    if (written != nullptr)
        *written = before;
    if (first.missed != 0) {
        if (unread != nullptr)
            *unread = first.missed;
        gLog.log(L"QMReg::readBtnFuncData %s lacks %s, not taken", fullKey, funcFieldNames(first.missed).c_str());
        return RecordRead::ValueMissing;
    }
    data.Name = first.name;
    data.FunctionCode = first.code;
    data.AppPath = first.appPath;
    data.AppParameter = first.appParameter;
    return RecordRead::Whole;
}

bool QMReg::readBtnFuncWritten(HKEY root, DWORD btnConfigurationType, DWORD wt, DWORD buttonId, FILETIME& written)
{
    written = FILETIME();
    wchar_t fullKey[QMREG_KEY_CAPACITY] = {};
    if (!btnFuncKey(root, btnConfigurationType, wt, buttonId, fullKey, L"QMReg::readBtnFuncWritten"))
        return false;
    RegKey key;
    if (key.open(root, fullKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::readBtnFuncWritten RegOpenKeyEx %s fail, GetLastError:%d", fullKey, GetLastError());
        return false;
    }
    LONG rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &written);
    if (rc != ERROR_SUCCESS) {
        written = FILETIME();
        gLog.log(L"QMReg::readBtnFuncWritten RegQueryInfoKey %s fail, GetLastError:%d", fullKey, rc);
        return false;
    }
#ifndef KH_CONFIG_PROGRAM
    // The time as found answers this comparison; later ones meet the new.
    key.close();
    restampIfAhead(root, fullKey, written);
#endif
    return true;
}

bool QMReg::storedAfter(const FILETIME& user, const FILETIME& machine)
{
    if (isZero(machine))
        return !isZero(user);
    // A time ahead of the clock was stamped before the clock went back: it
    // orders only against another such time. Against one that is not, which
    // came first cannot be told, and the machine's copy stays.
    const FILETIME now = clockNow();
    const bool userAhead = aheadOfClock(user, now);
    const bool machineAhead = aheadOfClock(machine, now);
    if (userAhead != machineAhead)
        return false;
    return CompareFileTime(&user, &machine) > 0;
}

bool QMReg::userBtnFuncDataIsNewer(HKEY userRoot, DWORD wt, DWORD buttonId)
{
    FILETIME user = {}, machine = {};
    if (!readBtnFuncWritten(userRoot, BCT_CURRENT, wt, buttonId, user))
        return false;
    // No machine's copy, or one not read whole (its read logs why), leaves
    // MACHINE zero.
    FuncData record;
    if (readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, wt, buttonId, record, nullptr, &machine) != RecordRead::Whole)
        machine = FILETIME();
    return storedAfter(user, machine);
}

bool QMReg::writeQMSettings(HKEY root, const QMSettings& settings)
{
    (void)root;
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!joinKey(subKey, gProductKey, L"Settings")) {
        gLog.log(L"QMReg::writeQMSettings key name too long");
        return false;
    }
#ifdef KH_CONFIG_PROGRAM
    // The service copies every value of the user's key, when stored after the
    // machine's were last written. Stored into a new key, so that a value not
    // given now (an older choice) never rides along with a newer time, even
    // when the store is cut off part way, and so that the key's time marks
    // this store even when the values are those it held (Wine leaves the time
    // of a value set to the same data).
    LONG removed = RegDeleteKeyExW(kWriteRoot, subKey, KEY_WOW64_64KEY, 0);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        gLog.log(L"QMReg::writeQMSettings RegDeleteKeyEx %s fail, GetLastError:%d", subKey, removed);
        return false;
    }
#endif
    RegKey key;
    if (key.create(kWriteRoot, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeQMSettings RegCreateKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    // Stored only when valid, so a reader never meets a value it must reject.
    size_t len = wcsnlen(settings.settingBased, 16);
    std::wstring based(settings.settingBased, len);
    struct Value {
        const wchar_t* name;
        bool given; // valid, so stored
        bool text;
        DWORD number;
    };
    const Value values[3] = {
        {L"SettingBased", based == L"Device" || based == L"User", true, 0},
        {L"SecurityButtonProgramable", settings.securityButtonProgramable < 2, false,
         settings.securityButtonProgramable},
        {L"themeMode", settings.themeMode < 2, false, settings.themeMode}};
    bool all = true;
    for (const Value& v : values) {
        if (!v.given)
            continue;
#ifndef KH_CONFIG_PROGRAM
        // The service changes a value only where it differs: its own writes
        // (every start's) must not make a user's earlier choice look older.
        std::wstring storedText;
        DWORD storedNumber = 0;
        if (v.text ? key.getText(v.name, storedText) && storedText == based
                   : key.getDword(v.name, storedNumber) && storedNumber == v.number)
            continue;
#endif
        LONG rc = v.text ? key.setText(v.name, based) : key.setDword(v.name, v.number);
        if (rc != ERROR_SUCCESS) {
            gLog.log(L"QMReg::writeQMSettings RegSetValueEx %s fail, GetLastError:%d", v.name, rc);
            all = false;
        }
    }
    return all;
}

namespace {

bool readSettingsFrom(QMReg& reg, HKEY root, QMSettings& settings, bool* administrator, FILETIME* written = nullptr)
{
    if (administrator != nullptr)
        *administrator = false;
    settings.settingBased[0] = L'\0';
    settings.securityButtonProgramable = QM_UNSET;
    settings.themeMode = QM_UNSET;

    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (root == HKEY_USERS) {
        wchar_t sid[QMREG_KEY_CAPACITY] = {};
        if (!reg.getCurrentUser(sid, administrator))
            return false;
        int n = _snwprintf(subKey, QMREG_KEY_CAPACITY - 1, L"%s\\%s\\%s", sid, QMReg::productKey(), L"Settings");
        if (n < 0 || n >= static_cast<int>(QMREG_KEY_CAPACITY - 1))
            return false;
    } else if (!joinKey(subKey, QMReg::productKey(), L"Settings")) {
        return false;
    }
    RegKey key;
    if (key.open(root, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::readQMSettings RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    if (written != nullptr) {
        LONG rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, written);
        if (rc != ERROR_SUCCESS) {
            gLog.log(L"QMReg::readQMSettings RegQueryInfoKey fail, GetLastError:%d", rc);
            written->dwLowDateTime = written->dwHighDateTime = 0;
        }
    }
    std::wstring based;
    if (key.getText(L"SettingBased", based) && based.size() < 16)
        copyFixedText(settings.settingBased, based);
    DWORD v = 0;
    if (key.getDword(L"SecurityButtonProgramable", v))
        settings.securityButtonProgramable = v;
    if (key.getDword(L"themeMode", v))
        settings.themeMode = v;
#ifndef KH_CONFIG_PROGRAM
    const FILETIME found = keyWritten(key.get());
    key.close();
    restampIfAhead(root, subKey, found);
#endif
    return true;
}

} // namespace

#ifdef KH_CONFIG_PROGRAM
bool QMReg::readQMSettings(QMSettings& settings, FILETIME* written)
{
    return readSettingsFrom(*this, HKEY_LOCAL_MACHINE, settings, nullptr, written);
}

bool QMReg::readOwnQMSettings(QMSettings& settings, FILETIME* written)
{
    return readSettingsFrom(*this, HKEY_CURRENT_USER, settings, nullptr, written);
}

namespace {

QMReg::ServiceRunsFn gServiceRunsForTest = nullptr;

// The service manager knows a service that died (on Windows); the process
// check covers a manager that still reports it running (under Wine after a
// kill) and a process id that a later process took since.
bool serviceRuns(const std::wstring& serviceName, DWORD processId, const FILETIME& written)
{
    if (gServiceRunsForTest != nullptr)
        return gServiceRunsForTest(serviceName, processId, written);
    ServiceManagerHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceManagerHandle service(scm.get() ? OpenServiceW(scm.get(), serviceName.c_str(), SERVICE_QUERY_STATUS)
                                           : nullptr);
    SERVICE_STATUS_PROCESS status = {};
    DWORD bytes = 0;
    if (!service.get() || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                                sizeof status, &bytes)) {
        gLog.log(L"QMReg::runningServiceIsUserBased service %s not found, GetLastError:%d", serviceName.c_str(),
                 GetLastError());
        return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwProcessId != processId) {
        gLog.log(L"QMReg::runningServiceIsUserBased service %s state:%d process:%d, not the recorded process %d",
                 serviceName.c_str(), status.dwCurrentState, status.dwProcessId, processId);
        return false;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        // A user may not open the system account's processes: the manager's
        // word stands then.
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return true;
        gLog.log(L"QMReg::runningServiceIsUserBased process %d gone, GetLastError:%d", processId, error);
        return false;
    }
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    bool lives = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    bool before = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                  CompareFileTime(&created, &written) <= 0;
    CloseHandle(process);
    if (!lives || !before)
        gLog.log(L"QMReg::runningServiceIsUserBased process %d %s", processId,
                 !lives ? L"has ended" : L"began after the record: not the service's");
    return lives && before;
}

} // namespace

void QMReg::setServiceRunsForTest(ServiceRunsFn fn)
{
    gServiceRunsForTest = fn;
}

bool QMReg::runningServiceIsUserBased()
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    RegKey key;
    std::wstring based, service;
    DWORD processId = 0;
    FILETIME written = {};
    if (joinKey(subKey, gProductKey, QMREG_RUNNING_KEY) && key.open(HKEY_LOCAL_MACHINE, subKey) == ERROR_SUCCESS) {
        if (key.getText(L"SettingBased", based) && based.size() < 16 && key.getText(L"ServiceName", service) &&
            key.getDword(L"ProcessId", processId) &&
            RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &written) == ERROR_SUCCESS) {
            if (serviceRuns(service, processId, written))
                return isUserBased(based.c_str());
        } else {
            gLog.log(L"QMReg::runningServiceIsUserBased the running service's record is incomplete");
        }
    }
    gLog.log(L"QMReg::runningServiceIsUserBased no running service; the machine's copy decides");
    QMSettings stored;
    readQMSettings(stored);
    return isUserBased(stored);
}
#else
bool QMReg::readQMSettings(HKEY root, QMSettings& settings, bool* administrator, FILETIME* written)
{
    return readSettingsFrom(*this, root, settings, administrator, written);
}

bool QMReg::writeRunningSettingBased(bool userBased, const std::wstring& serviceName, DWORD processId)
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!joinKey(subKey, gProductKey, QMREG_RUNNING_KEY))
        return false;
    // Made anew at every start, so that its being volatile, its owner and who
    // may write it are ours, whatever stood there before. Users only read it:
    // none of them can make the program take another basis for the service's.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, subKey);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subKey, KEY_WOW64_64KEY, 0);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;AU)",
                                                              SDDL_REVISION_1, &sd, nullptr)) {
        gLog.log(L"QMReg::writeRunningSettingBased ConvertStringSecurityDescriptorToSecurityDescriptor fail, "
                 L"GetLastError:%d",
                 GetLastError());
        return false;
    }
    HKEY h = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_SET_VALUE | WRITE_DAC | WRITE_OWNER | KEY_WOW64_64KEY, nullptr, &h, &disposition);
    if (rc == ERROR_SUCCESS && disposition != REG_CREATED_NEW_KEY)
        rc = ERROR_ALREADY_EXISTS;
    // Set on the new key rather than given to the creation, which Wine ignores.
    if (rc == ERROR_SUCCESS)
        rc = RegSetKeySecurity(h, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    // The process last: a reader takes the record whole once it is there.
    if (rc == ERROR_SUCCESS) {
        const std::wstring based = userBased ? L"User" : L"Device";
        rc = RegSetValueExW(h, L"SettingBased", 0, REG_SZ, reinterpret_cast<const BYTE*>(based.c_str()),
                            static_cast<DWORD>((based.size() + 1) * sizeof(wchar_t)));
    }
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(h, L"ServiceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(serviceName.c_str()),
                            static_cast<DWORD>((serviceName.size() + 1) * sizeof(wchar_t)));
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(h, L"ProcessId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&processId),
                            sizeof processId);
    if (h != nullptr)
        RegCloseKey(h);
    if (rc != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeRunningSettingBased fail, GetLastError:%d", rc);
        // Half a record would not count anyway; none says so plainly.
        if (h != nullptr)
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subKey, KEY_WOW64_64KEY, 0);
        return false;
    }
    return true;
}

bool QMReg::deleteRunningSettingBased()
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    if (!joinKey(subKey, gProductKey, QMREG_RUNNING_KEY))
        return false;
    LONG rc = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subKey, KEY_WOW64_64KEY, 0);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        gLog.log(L"QMReg::deleteRunningSettingBased RegDeleteKey fail, GetLastError:%d", rc);
        return false;
    }
    return true;
}

bool QMReg::writeDeviceInfo(HKEY root, const DeviceInfo& info)
{
    (void)root;
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    RegKey key;
    if (!joinKey(subKey, gProductKey, L"DeviceInfo") || key.create(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeDeviceInfo RegCreateKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    key.setText(L"ModelName", std::wstring(info.modelName, wcsnlen(info.modelName, DEVICE_INFO_TEXT)));
    key.setText(L"BoardVersion", std::wstring(info.boardVersion, wcsnlen(info.boardVersion, DEVICE_INFO_TEXT)));
    key.setText(L"BiosVersion", std::wstring(info.biosVersion, wcsnlen(info.biosVersion, DEVICE_INFO_TEXT)));
    key.setText(L"EcVersion", std::wstring(info.ecVersion, wcsnlen(info.ecVersion, DEVICE_INFO_TEXT)));
    return true;
}

bool QMReg::writeDetectFunctionInfo(const DetectFunctionInfo& info)
{
    wchar_t detect[QMREG_KEY_CAPACITY] = {};
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    std::wstring name(info.name, wcsnlen(info.name, 64));
    RegKey key;
    if (!joinKey(detect, gProductKey, L"DetectFunction") || !joinKey(subKey, detect, name.c_str()) ||
        key.create(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeDetectFunctionInfo RegCreateKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    key.setDword(L"Support", info.support ? 1 : 0);
    return true;
}

bool QMReg::deleteDetectFunctionInfo()
{
    RegKey product;
    LONG rc = product.open(HKEY_LOCAL_MACHINE, gProductKey, KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS)
        rc = RegDeleteTreeW(product.get(), L"DetectFunction"); // the key goes with its tree
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        gLog.log(L"QMReg::deleteDetectFunctionInfo RegDeleteKey fail, GetLastError:%d", GetLastError());
        return false;
    }
    return true;
}

bool QMReg::writeFunctionDatas(const std::wstring& subKeyName, const std::wstring& valueName, const std::wstring& text)
{
    wchar_t datas[QMREG_KEY_CAPACITY] = {};
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    RegKey key;
    if (!joinKey(datas, gProductKey, L"FunctionDatas") || !joinKey(subKey, datas, subKeyName.c_str()) ||
        key.create(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeFunctionDatas RegCreateKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    if (key.setText(valueName.c_str(), text) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::writeFunctionDatas RegSetValueEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    return true;
}

bool QMReg::readFunctionDatas(const std::wstring& subKeyName, const std::wstring& valueName, std::wstring& text)
{
    wchar_t datas[QMREG_KEY_CAPACITY] = {};
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    RegKey key;
    if (!joinKey(datas, gProductKey, L"FunctionDatas") || !joinKey(subKey, datas, subKeyName.c_str()) ||
        key.open(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::readFunctionDatas RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    std::wstring value;
    if (!key.getText(valueName.c_str(), value)) {
        gLog.log(L"QMReg::readFunctionDatas RegQueryValueEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    text = value;
    return true;
}
#endif

bool QMReg::readDetectFunctionInfo(DetectFunctionInfo& info)
{
    wchar_t detect[QMREG_KEY_CAPACITY] = {};
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    std::wstring name(info.name, wcsnlen(info.name, 64));
    RegKey key;
    if (!joinKey(detect, gProductKey, L"DetectFunction") || !joinKey(subKey, detect, name.c_str()) ||
        key.open(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) {
        gLog.log(L"QMReg::readDetectFunctionInfo RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    DWORD support = 0;
    if (!key.getDword(L"Support", support)) {
        info.support = FALSE;
        return false;
    }
    info.support = support != 0 ? TRUE : FALSE;
    return true;
}

bool QMReg::getCurrentUserSid(wchar_t* sid)
{
    return getCurrentUser(sid, nullptr);
}

bool QMReg::getCurrentUser(wchar_t* sid, bool* administrator)
{
    if (administrator != nullptr)
        *administrator = false;
    if (sid == nullptr)
        return false;
    sid[0] = L'\0';
    DWORD sessionId = WTSGetActiveConsoleSessionId();
    if (sessionId == 0xFFFFFFFF) {
        gLog.log(L"QMReg::getCurrentUserSid fail, no active console session, GetLastError:%d", GetLastError());
        return false;
    }
    // The SID comes from the session's own token: a name lookup could resolve
    // another account of the same name.
    KernelHandle token;
    if (!queryUserToken(sessionId, token.put())) {
        DWORD err = GetLastError();
        DWORD ownSession = 0xFFFFFFFF;
        // Without the TCB privilege (the configuration program) the console
        // user is the process's own user when it runs in that session.
        if (err == ERROR_PRIVILEGE_NOT_HELD && ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) &&
            ownSession == sessionId &&
            OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put())) {
            // fall through with the own token
        } else if (err == ERROR_NO_TOKEN) {
            gLog.log(L"QMReg::getCurrentUserSid fail UserName.GetLength() == 0, GetLastError=%d", err);
            return false;
        } else {
            gLog.log(L"QMReg::getCurrentUserSid WTSQueryUserToken fail, dwSessionID:%d, GetLastError:%d", sessionId,
                     err);
            return false;
        }
    }
    BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
    DWORD needed = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &needed)) {
        gLog.log(L"QMReg::getCurrentUserSid GetTokenInformation fail, dwSessionID:%d, GetLastError:%d", sessionId,
                 GetLastError());
        return false;
    }
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text) || text == nullptr) {
        gLog.log(L"QMReg::getCurrentUserSid ConvertSidToStringSid fail, GetLastError:%d", GetLastError());
        return false;
    }
    copyFixedText(sid, QMREG_KEY_CAPACITY, text);
    LocalFree(text);
    gLog.log(L"QMReg::getCurrentUserSid sid:%s", sid);
    if (administrator != nullptr)
        *administrator = isAdministratorToken(token.get());
    return sid[0] != L'\0';
}
