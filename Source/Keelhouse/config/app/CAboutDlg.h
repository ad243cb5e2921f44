// The about box of the main dialog's system menu: the template's texts as
// they stand.
#pragma once

#include "WlDialog.h"

class CAboutDlg : public wl::Dialog {
public:
    CAboutDlg();
};
