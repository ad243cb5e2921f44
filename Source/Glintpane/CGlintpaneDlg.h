// The touch-state box: a caption-less topmost dialog that shows the new
// state for three seconds, restarted by each hand-over.
#pragma once

#include "WlDialog.h"
#include "WlGdi.h"

class CGlintpaneDlg : public wl::Dialog {
public:
    CGlintpaneDlg();

protected:
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void onSysCommand(WPARAM id);
    bool onPaint();
    void onTimer(UINT_PTR id);
    LRESULT onUpdateTouchState(WPARAM wParam, LPARAM lParam);
    void updateStateDisplay();

    // Icons from LoadIcon are shared by the system and never destroyed.
    HICON m_hIcon;
    HWND m_iconStatic;
    HWND m_textStatic;
    HICON m_hIconOn;
    HICON m_hIconOff;
    wl::Font m_textFont;
};
