// The "Set Hot Key" dialog: the key combination of the hot-key function, its
// key-name table and the seven-value parameter text it reads and writes.
#pragma once

#include "WlDialog.h"

#include <windows.h>

#include <string>

struct HotKeyName {
    WORD code;
    wchar_t name[32];
};

const int HOT_KEY_NAME_COUNT = 66;
extern const HotKeyName gHotKeyNames[HOT_KEY_NAME_COUNT];

// The name of the first row with CODE, or null.
const wchar_t* hotKeyNameOfCode(int code);
// The code of the first row named NAME (case ignored), or 0.
int hotKeyCodeOfName(const std::wstring& name);

class CSetHotKeyDlg : public wl::Dialog {
public:
    CSetHotKeyDlg();
    ~CSetHotKeyDlg() override;

    // Seven comma-separated values; anything else leaves the members.
    bool parseParameter(const std::wstring& text);
    // The seven members as "%d,%d,%d,%d,%d,%d,%d".
    std::wstring formatParameter() const;

    int m_ctrl;
    int m_alt;
    int m_shift;
    int m_win;
    int m_key;
    bool m_actOnPress;
    bool m_actOnRelease;

protected:
    bool onInitDialog() override;
    void onOK() override;
};
