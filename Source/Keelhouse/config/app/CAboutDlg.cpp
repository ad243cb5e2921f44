#include "CAboutDlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg() : wl::Dialog(IDD_ABOUTBOX) {}
