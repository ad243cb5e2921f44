// The about box of the tray menu: the file version of Tunewell.exe beside
// the program and the version of the loaded device configuration.
#pragma once

#include "WlDialog.h"

#include <string>

class CAboutDlg1 : public wl::Dialog {
public:
    CAboutDlg1();

protected:
    bool onInitDialog() override;
};

// Both about boxes: the file version of Tunewell.exe beside the program and
// the loaded device configuration's version, into the box ABOUT.
void showAboutVersions(HWND about);

// "%d.%d.%d.%d" of a file's version resource; empty on any failure.
std::wstring getFileVersionText(const std::wstring& path);
