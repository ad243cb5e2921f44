/*
 * An about box on IDD_ABOUTBOX, and the helpers both about boxes use. showAboutVersions puts two
 * texts into the dialog's controls: the file version of Tunewell.exe from the program folder, and
 * the loaded configuration's version. getFileVersionText reads a file's version resource and gives
 * empty text whenever any step fails.
 */
#include "CAboutDlg1.h"

#include "CQMXml.h"
#include "TunewellGlobals.h"
#include "resource.h"

#include <vector>

CAboutDlg1::CAboutDlg1() : wl::Dialog(IDD_ABOUTBOX) {}

bool CAboutDlg1::onInitDialog()
{
    showAboutVersions(m_hwnd);
    return true;
}

void showAboutVersions(HWND about)
{
    SetDlgItemTextW(about, IDC_ABOUT_QM_VERSION, getFileVersionText(gExeFolderPath + L"\\Tunewell.exe").c_str());
    SetDlgItemTextW(about, IDC_ABOUT_CFG_VERSION, CQMXml::getInstance().m_configurationVersion.c_str());
}

std::wstring getFileVersionText(const std::wstring& path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return std::wstring();
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return std::wstring();
    void* value = nullptr;
    UINT length = 0;
    // A file with no Translation entry gives empty text, even though only the fixed info is
    // printed.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length == 0)
        return std::wstring();
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return std::wstring();
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    wchar_t text[64] = {};
    _snwprintf(text, 63, L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
               HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    return text;
}
