// The open-file dialog of the customization editor's Browse button: the
// system's dialog filtered to ".exe" files, on the program's UI thread.
#pragma once

#include <windows.h>

#include <string>

// Shows the dialog modal to OWNER (disabled meanwhile, so nothing behind it
// takes input or opens over it); true with the chosen file's full path when
// the user confirmed one, false when cancelled or the dialog failed.
bool showExeFileDialog(HWND owner, std::wstring& path);
