// The touch-state box: a caption-less topmost dialog that shows the new
// state for three seconds, restarted by each hand-over.
#pragma once

#include <windows.h>

class CGlintpaneDlg {
public:
    CGlintpaneDlg();
    ~CGlintpaneDlg();
    CGlintpaneDlg(const CGlintpaneDlg&) = delete;
    CGlintpaneDlg& operator=(const CGlintpaneDlg&) = delete;

    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    BOOL OnInitDialog();
    void OnSysCommand(WPARAM id);
    bool OnPaint();
    void OnTimer(UINT_PTR id);
    void OnBnClickedOk();
    void OnBnClickedCancel();
    LRESULT OnUpdateTouchState(WPARAM wp, LPARAM lp);
    void updateStateDisplay();

    HWND m_hWnd;
    HICON m_hIcon;
    HWND m_iconStatic;
    HWND m_textStatic;
    HICON m_hIconOn;
    HICON m_hIconOff;
    HFONT m_textFont;
};
