// One button's stored assignment in the current user's hive, kept as raw
// registry data before OK writes over or removes it, so that a change that
// must be undone puts back exactly what was there (values the program could
// not read included).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class AssignmentBackup {
public:
    // Reads the key of environment WT and BUTTONID as it stands; false when
    // it exists but could not be read.
    bool take(DWORD wt, DWORD buttonId);
    // Puts back what take found: its key and values again, a key that was
    // not there removed. False when any of that failed.
    bool restore() const;

    bool keyExisted() const { return m_keyExisted; }
    DWORD wt() const { return m_wt; }
    DWORD buttonId() const { return m_buttonId; }

private:
    struct Value {
        const wchar_t* name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    DWORD m_wt = 0;
    DWORD m_buttonId = 0;
    std::wstring m_subKey;
    bool m_keyExisted = false;
    std::vector<Value> m_values;
};
