/*
 * Edits the scanner's four-value parameter. parseParameter loads the members from text, and
 * onInitDialog shows the long-push choice and its seconds. The enable and disable radio buttons
 * switch the seconds edit on and off, and onOK checks the seconds before storing them and closing
 * with IDOK. formatParameter writes all four members back; m_mute and m_replacementFunctionId pass
 * through as parsed, because no control edits them.
 */
#include "CScannerSettingsDlg.h"

#include "CHVLog.h"
#include "QMRecords.h"
#include "WindowText.h"
#include "resource.h"
#include "WlModal.h"

#include <climits>
#include <cstdlib>
#include <cwchar>

namespace {

// The seconds typed into the edit, read as the standard conversion reads
// them; false when the digits do not fit a 32-bit number, which the standard
// conversion would turn into some other number.
bool readSeconds(const std::wstring& text, int& seconds)
{
    // Leading blanks are skipped and one sign is taken. Reading stops at the first non-digit, so
    // "12s" reads 12. An empty or digit-less text reads 0, which onOK rejects as not greater than
    // 0.
    size_t i = 0;
    while (i < text.size() && iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Checked after every digit, so the long long never overflows: "2147483647" passes, while
        // "2147483648" fails on its last digit, whatever its sign.
        if (value > INT_MAX)
            return false;
    }
    seconds = static_cast<int>(negative ? -value : value);
    return true;
}

} // namespace

CScannerSettingsDlg::CScannerSettingsDlg()
    : wl::Dialog(IDD_SCANNER_SETTINGS), m_mute(0), m_replacementFunctionId(0), m_longPressAsSecurity(0),
      m_longPressSeconds(0)
{
}

CScannerSettingsDlg::~CScannerSettingsDlg() = default;

bool CScannerSettingsDlg::parseParameter(const std::wstring& text)
{
    std::vector<std::wstring> values = splitString(text, L',');
    if (values.size() != 4)
        return false;
    // Any nonzero value becomes 1. Non-numeric text reads as 0 through _wtoi.
    m_mute = _wtoi(values[0].c_str()) != 0 ? 1 : 0;
    m_replacementFunctionId = _wtoi(values[1].c_str());
    m_longPressAsSecurity = _wtoi(values[2].c_str()) != 0 ? 1 : 0;
    m_longPressSeconds = _wtoi(values[3].c_str());
    return true;
}

std::wstring CScannerSettingsDlg::formatParameter() const
{
    wchar_t text[64] = {};
    // Each int takes at most 11 characters, so four of them with three commas need at most 47 and
    // fit in 64.
    swprintf(text, 64, L"%d,%d,%d,%d", m_mute, m_replacementFunctionId, m_longPressAsSecurity, m_longPressSeconds);
    return text;
}

bool CScannerSettingsDlg::onInitDialog()
{
    bool on = m_longPressAsSecurity != 0;
    CheckRadioButton(m_hwnd, IDC_SCANNER_ENABLE, IDC_SCANNER_DISABLE, on ? IDC_SCANNER_ENABLE : IDC_SCANNER_DISABLE);
    EnableWindow(GetDlgItem(m_hwnd, IDC_SCANNER_TIME), on ? TRUE : FALSE);
    // A stored value of zero or less shows as 0, which onOK will not accept until it is changed.
    SetDlgItemInt(m_hwnd, IDC_SCANNER_TIME, m_longPressSeconds > 0 ? static_cast<UINT>(m_longPressSeconds) : 0,
                  TRUE);
    return true;
}

LRESULT CScannerSettingsDlg::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Radio clicks are handled here and not passed on: only the enable button turns the seconds
    // edit on.
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == IDC_SCANNER_ENABLE || LOWORD(wParam) == IDC_SCANNER_DISABLE)) {
        EnableWindow(GetDlgItem(m_hwnd, IDC_SCANNER_TIME), LOWORD(wParam) == IDC_SCANNER_ENABLE ? TRUE : FALSE);
        return 0;
    }
    return wl::Dialog::windowProc(msg, wParam, lParam);
}

void CScannerSettingsDlg::onOK()
{
    int longPress = IsDlgButtonChecked(m_hwnd, IDC_SCANNER_ENABLE) == BST_CHECKED ? 1 : 0;
    int seconds = 0;
    // The seconds are read even when the long push is off, so OK needs a positive number either
    // way. A failed check returns without endDialog, which leaves the dialog open.
    if (!readSeconds(getWindowText(GetDlgItem(m_hwnd, IDC_SCANNER_TIME)), seconds)) {
        wl::messageBox(m_hwnd, L"The input value is too large.", L"Tunewell", MB_OK);
        gLog.log(L"CScannerSettingsDlg::OnOK long push time out of range");
        return;
    }
    if (seconds <= 0) {
        wl::messageBox(m_hwnd, L"The input value should be greater than 0.", L"Tunewell", MB_OK);
        return;
    }
    // The members change only after both checks pass, so a cancelled or refused OK keeps the
    // parsed values.
    m_longPressAsSecurity = longPress;
    m_longPressSeconds = seconds;
    endDialog(IDOK);
}
