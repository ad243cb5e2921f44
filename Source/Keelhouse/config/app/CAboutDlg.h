// The about box of the main dialog's system menu: the same versions as the
// tray's.
#pragma once

#include "WlDialog.h"

class CAboutDlg : public wl::Dialog {
public:
    CAboutDlg();

protected:
    bool onInitDialog() override;
};
