// The Settings dialog of the tray menu: whose assignments the service uses,
// whether the Security button may be programmed, and the theme. Stored in
// the current user's hive, signalled to the service; a changed setting basis
// offers a restart, because the service reads it only when it starts. The
// first two are an administrator's: the service takes no one else's.
#pragma once

#include "QMRecords.h"
#include "WlDialog.h"

class CDialogSettings : public wl::Dialog {
public:
    CDialogSettings();

    // Restarts Windows without forcing other programs closed: they may ask
    // their users to save. False when the privilege is not granted.
    static bool RestartWindows();

    // The one call that restarts the machine; tests replace it (null puts
    // the real one back).
    using ExitWindowsFn = BOOL (*)(UINT flags, DWORD reason);
    static void setExitWindowsForTest(ExitWindowsFn fn);

protected:
    bool onInitDialog() override;
    void onOK() override { OnBnClickedOk(); }

private:
    void OnBnClickedOk();
    bool isChecked(int id) const;
    bool isEnabled(int id) const;
    bool pairChosen(int first, int second) const;
    bool changedHere(int pair, int first) const;
    bool checkSecurity(DWORD value, DWORD programWide);
    void showLine(int id);
    void lockMachineWide();

    bool m_administrator = false;
    // The stored values the dialog opened with.
    QMSettings m_shown;
    // The radio of each pair (basis, security, theme) checked at the start, 0 for none.
    int m_startChecked[3] = {};
    // Per pair: a choice of the user's own, shown, that the machine's copy
    // does not hold yet; OK stores it again.
    bool m_pending[3] = {};
};
