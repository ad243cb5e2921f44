/*
 * Saves and puts back one button's assignment under HKEY_CURRENT_USER, in the 64-bit registry
 * view. take finds the subkey for the current environment and the button through QMReg and notes
 * whether the key exists. It then copies each of four named values as raw type and bytes, and
 * records the ones that are absent. restore writes those bytes back and deletes the values that
 * were absent; if take found no key, it deletes the key instead. restore fails until a take has
 * resolved a subkey.
 */
#include "AssignmentBackup.h"

#include "CHVLog.h"
#include "QMReg.h"

namespace {

// Only these four values are saved; any other value in the key is neither read by take nor touched
// by restore.
const wchar_t* const kValueNames[] = {L"Name", L"FunctionCode", L"AppPath", L"AppParameter"};

// Closes the handle it opened on every return path of take and restore.
class Key {
public:
    Key() : m_key(nullptr) {}
    ~Key()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    LONG open(const std::wstring& subKey, REGSAM access)
    {
        // KEY_WOW64_64KEY makes 32-bit and 64-bit builds reach the same key.
        return RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, access | KEY_WOW64_64KEY, &m_key);
    }
    // Opens the key, making it again when OK removed it.
    LONG create(const std::wstring& subKey)
    {
        return RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &m_key, nullptr);
    }
    HKEY get() const { return m_key; }

private:
    HKEY m_key;
};

} // namespace

bool AssignmentBackup::take(DWORD wt, DWORD buttonId)
{
    m_wt = wt;
    m_buttonId = buttonId;
    m_values.clear();
    m_keyExisted = false;
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    QMReg reg;
    if (!reg.getBtnFuncSubKey(BCT_CURRENT, wt, buttonId, subKey)) {
        gLog.log(L"AssignmentBackup::take getBtnFuncSubKey fail, wt=%d Button%d", wt, buttonId);
        return false;
    }
    m_subKey = subKey;
    Key key;
    LONG rc = key.open(m_subKey, KEY_QUERY_VALUE);
    // A missing key counts as success with m_keyExisted false, so a later restore removes whatever
    // the key has become.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS) {
        gLog.log(L"AssignmentBackup::take RegOpenKeyEx fail, subKey=%s GetLastError:%d", subKey, rc);
        return false;
    }
    m_keyExisted = true;
    for (const wchar_t* name : kValueNames) {
        Value v = {name, false, REG_NONE, {}};
        DWORD bytes = 0;
        // The first query passes no buffer and only learns the type and the byte count.
        rc = RegQueryValueExW(key.get(), name, nullptr, &v.type, nullptr, &bytes);
        if (rc == ERROR_SUCCESS) {
            v.data.resize(bytes);
            rc = RegQueryValueExW(key.get(), name, nullptr, &v.type, bytes ? v.data.data() : nullptr, &bytes);
            // The second query reports how many bytes it actually wrote, and the buffer is trimmed
            // to that.
            v.data.resize(bytes);
            v.present = true;
        }
        // An absent value is kept with present false; any other error stops take.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            gLog.log(L"AssignmentBackup::take RegQueryValueEx %s fail, subKey=%s GetLastError:%d", name, subKey, rc);
            return false;
        }
        m_values.push_back(v);
    }
    return true;
}

bool AssignmentBackup::restore() const
{
    if (m_subKey.empty())
        return false;
    if (!m_keyExisted) {
        LONG rc = RegDeleteKeyExW(HKEY_CURRENT_USER, m_subKey.c_str(), KEY_WOW64_64KEY, 0);
        // A key that is already gone counts as restored.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            gLog.log(L"AssignmentBackup::restore RegDeleteKeyEx fail, subKey=%s GetLastError:%d", m_subKey.c_str(),
                     rc);
            return false;
        }
        return true;
    }
    Key key;
    // Opens the key if it exists and makes it again if it does not.
    LONG rc = key.create(m_subKey);
    if (rc != ERROR_SUCCESS) {
        gLog.log(L"AssignmentBackup::restore RegCreateKeyEx fail, subKey=%s GetLastError:%d", m_subKey.c_str(), rc);
        return false;
    }
    bool all = true;
    for (const Value& v : m_values) {
        // Zero-length data is written as a null pointer with size 0.
        rc = v.present ? RegSetValueExW(key.get(), v.name, 0, v.type, v.data.empty() ? nullptr : v.data.data(),
                                        static_cast<DWORD>(v.data.size()))
                       : RegDeleteValueW(key.get(), v.name);
        // Deleting a value that is already absent is not an error. A failed value is logged and
        // the others are still tried, so the result is false only after every value has been
        // attempted.
        if (rc != ERROR_SUCCESS && !(rc == ERROR_FILE_NOT_FOUND && !v.present)) {
            gLog.log(L"AssignmentBackup::restore %s fail, subKey=%s GetLastError:%d", v.name, m_subKey.c_str(), rc);
            all = false;
        }
    }
    return all;
}
