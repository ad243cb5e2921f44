/*
 * An about box on IDD_ABOUTBOX that fills in the versions when it opens.
 */
#include "CAboutDlg.h"

#include "CAboutDlg1.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : wl::Dialog(IDD_ABOUTBOX) {}

bool CAboutDlg::onInitDialog()
{
    showAboutVersions(m_hwnd);
    return true;
}
