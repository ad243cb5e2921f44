/*
 * Edits the hot-key function's seven-value parameter: four modifier key codes, one key code, and
 * whether the function acts on press, on release or both. gHotKeyNames pairs each offered key code
 * with its name, and both lookups scan it from the first row. onInitDialog fills the key combo
 * from the table and selects m_key's row, and onOK maps the combo back through the same table. The
 * members are written only once the action and the key are valid, then the dialog closes with
 * IDOK.
 */
#include "CSetHotKeyDlg.h"

#include "CHVLog.h"
#include "QMRecords.h"
#include "WindowText.h"
#include "resource.h"
#include "WlModal.h"

#include <cwchar>
#include <cstdlib>

// The rows are letters, F1 to F12, digits, then named keys. onOK takes the combo's selected index
// as a row index, so the combo must list the names in exactly this order.
const HotKeyName gHotKeyNames[HOT_KEY_NAME_COUNT] = {
    {0x41, L"A"}, {0x42, L"B"}, {0x43, L"C"}, {0x44, L"D"}, {0x45, L"E"}, {0x46, L"F"}, {0x47, L"G"},
    {0x48, L"H"}, {0x49, L"I"}, {0x4A, L"J"}, {0x4B, L"K"}, {0x4C, L"L"}, {0x4D, L"M"}, {0x4E, L"N"},
    {0x4F, L"O"}, {0x50, L"P"}, {0x51, L"Q"}, {0x52, L"R"}, {0x53, L"S"}, {0x54, L"T"}, {0x55, L"U"},
    {0x56, L"V"}, {0x57, L"W"}, {0x58, L"X"}, {0x59, L"Y"}, {0x5A, L"Z"},
    {0x70, L"F1"}, {0x71, L"F2"}, {0x72, L"F3"}, {0x73, L"F4"}, {0x74, L"F5"}, {0x75, L"F6"},
    {0x76, L"F7"}, {0x77, L"F8"}, {0x78, L"F9"}, {0x79, L"F10"}, {0x7A, L"F11"}, {0x7B, L"F12"},
    {0x30, L"0"}, {0x31, L"1"}, {0x32, L"2"}, {0x33, L"3"}, {0x34, L"4"},
    {0x35, L"5"}, {0x36, L"6"}, {0x37, L"7"}, {0x38, L"8"}, {0x39, L"9"},
    {0x08, L"Backspace"}, {0x09, L"Tab"}, {0x0D, L"Enter"}, {0x13, L"Pause"}, {0x14, L"Caps Lock"},
    {0x1B, L"Esc"}, {0x20, L"Space"}, {0x21, L"Page Up"}, {0x22, L"Page Down"}, {0x23, L"End"},
    {0x24, L"Home"}, {0x25, L"Left Arrow"}, {0x26, L"Up Arrow"}, {0x27, L"Right Arrow"},
    {0x28, L"Down Arrow"}, {0x2C, L"Snapshot"}, {0x2D, L"Insert"}, {0x2E, L"Delete"},
};

const wchar_t* hotKeyNameOfCode(int code)
{
    for (const HotKeyName& row : gHotKeyNames)
        if (row.code == code)
            return row.name;
    return nullptr;
}

int hotKeyCodeOfName(const std::wstring& name)
{
    // The comparison ignores case, so "f1" gives 0x70. An unknown name gives 0, the same value as
    // no key.
    for (const HotKeyName& row : gHotKeyNames)
        if (_wcsicmp(row.name, name.c_str()) == 0)
            return row.code;
    return 0;
}

CSetHotKeyDlg::CSetHotKeyDlg()
    : wl::Dialog(IDD_SET_HOT_KEY), m_ctrl(0), m_alt(0), m_shift(0), m_win(0), m_key(0), m_actOnPress(false),
      m_actOnRelease(true)
{
}

CSetHotKeyDlg::~CSetHotKeyDlg() = default;

bool CSetHotKeyDlg::parseParameter(const std::wstring& text)
{
    std::vector<std::wstring> values = splitString(text, L',');
    if (values.size() != 7)
        return false;
    // Modifier values are stored as given. onInitDialog checks a box only when its value equals
    // the box's own key code, so any other number shows unchecked and is written as 0 by OK.
    m_ctrl = _wtoi(values[0].c_str());
    m_alt = _wtoi(values[1].c_str());
    m_shift = _wtoi(values[2].c_str());
    m_win = _wtoi(values[3].c_str());
    m_key = _wtoi(values[4].c_str());
    // Any nonzero value counts as true.
    m_actOnPress = _wtoi(values[5].c_str()) != 0;
    m_actOnRelease = _wtoi(values[6].c_str()) != 0;
    return true;
}

std::wstring CSetHotKeyDlg::formatParameter() const
{
    wchar_t text[128] = {};
    // Seven ints of at most 11 characters each, plus six commas, need at most 83 characters, well
    // within 128.
    swprintf(text, 128, L"%d,%d,%d,%d,%d,%d,%d", m_ctrl, m_alt, m_shift, m_win, m_key, m_actOnPress ? 1 : 0,
             m_actOnRelease ? 1 : 0);
    return text;
}

bool CSetHotKeyDlg::onInitDialog()
{
    CheckDlgButton(m_hwnd, IDC_HOTKEY_CTRL, m_ctrl == VK_CONTROL ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hwnd, IDC_HOTKEY_ALT, m_alt == VK_MENU ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hwnd, IDC_HOTKEY_SHIFT, m_shift == VK_SHIFT ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hwnd, IDC_HOTKEY_WIN, m_win == VK_LWIN ? BST_CHECKED : BST_UNCHECKED);
    HWND combo = GetDlgItem(m_hwnd, IDC_HOTKEY_KEY);
    for (int i = 0; i < HOT_KEY_NAME_COUNT; ++i) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gHotKeyNames[i].name));
        // A key of 0, or a code missing from the table, leaves the combo with no selection.
        if (m_key != 0 && gHotKeyNames[i].code == m_key)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    CheckDlgButton(m_hwnd, IDC_HOTKEY_BUTTON_DOWN, m_actOnPress ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hwnd, IDC_HOTKEY_BUTTON_UP, m_actOnRelease ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CSetHotKeyDlg::onOK()
{
    bool down = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_BUTTON_DOWN) == BST_CHECKED;
    bool up = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_BUTTON_UP) == BST_CHECKED;
    // At least one of press and release must be chosen; returning without endDialog keeps the
    // dialog open.
    if (!down && !up) {
        wl::messageBox(m_hwnd, L"Please select Hot key action.", L"Tunewell", MB_OK);
        return;
    }
    HWND combo = GetDlgItem(m_hwnd, IDC_HOTKEY_KEY);
    std::wstring keyName;
    LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // CB_ERR is -1. Without a valid selection, the combo's own text is looked up by name instead.
    if (sel != CB_ERR && sel >= 0 && sel < HOT_KEY_NAME_COUNT)
        keyName = gHotKeyNames[sel].name;
    else
        keyName = getWindowText(combo);
    // An empty combo is accepted and stores 0, meaning no key.
    int key = keyName.empty() ? 0 : hotKeyCodeOfName(keyName);
    // A typed name that is no key would silently store "no key": ask again.
    if (!keyName.empty() && key == 0) {
        wl::messageBox(m_hwnd, L"Please select a key from the list.", L"Tunewell", MB_OK);
        gLog.log(L"CSetHotKeyDlg::OnOK unknown key name:%s", keyName.c_str());
        return;
    }
    m_actOnPress = down;
    m_actOnRelease = up;
    // Each box stores its fixed key code, or 0 when unchecked; the left Windows key stands for the
    // Win box.
    m_ctrl = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_CTRL) == BST_CHECKED ? VK_CONTROL : 0;
    m_alt = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_ALT) == BST_CHECKED ? VK_MENU : 0;
    m_shift = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_SHIFT) == BST_CHECKED ? VK_SHIFT : 0;
    m_win = IsDlgButtonChecked(m_hwnd, IDC_HOTKEY_WIN) == BST_CHECKED ? VK_LWIN : 0;
    m_key = key;
    endDialog(IDOK);
}
