// Plain records exchanged between the service, the configuration program and
// the registry, and the small text helpers that go with them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Work environment of a button event (0 or 1) or of a stored layer (0..2).
enum : DWORD {
    WT_NORMAL = 0,
    WT_WINLOGON = 1,
    WT_FN = 2,
    WT_COUNT = 3
};

// Which set of button assignments.
enum : DWORD {
    BCT_DEFAULT = 0,
    BCT_CURRENT = 1
};

// Marks a settings number that was not read.
const DWORD QM_UNSET = 0xFFFFFFFF;

struct FuncData {
    DWORD Id = 0;
    std::wstring Name;
    std::wstring Description;
    DWORD FunctionCode = 0;
    std::wstring AppPath;
    std::wstring AppParameter;
    std::wstring BlueIcon;
    std::wstring OrangeIcon;
    std::wstring PurpleIcon;

    void clear();
};

const size_t DEVICE_INFO_TEXT = 64;

struct DeviceInfo {
    wchar_t modelName[DEVICE_INFO_TEXT] = {};
    wchar_t boardVersion[DEVICE_INFO_TEXT] = {};
    wchar_t biosVersion[DEVICE_INFO_TEXT] = {};
    wchar_t ecVersion[DEVICE_INFO_TEXT] = {};
};

struct QMSettings {
    wchar_t settingBased[16] = {};
    DWORD securityButtonProgramable = 0;
    DWORD themeMode = 0;
};

struct DetectFunctionInfo {
    wchar_t name[64] = {};
    BOOL support = FALSE;
};

// Copies TEXT into a fixed wide array, cutting it to fit.
void copyFixedText(wchar_t* dst, size_t capacity, const std::wstring& text);

template <size_t N>
void copyFixedText(wchar_t (&dst)[N], const std::wstring& text)
{
    copyFixedText(dst, N, text);
}

// Splits TEXT at DELIMITER: inner and leading empty pieces are kept, nothing
// follows a trailing delimiter, and an empty text gives no piece.
std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter);

// Comma-separated decimal Ids; a piece without digits gives 0.
std::vector<DWORD> parseFunctionIds(const std::wstring& text);

// How a line names a function id that no function record has, ID as read
// from TEXT as the file writes it: "function id 99, which Quillmark.xml does
// not list"; a TEXT that is not just that number (blanks around it aside) is
// named as written, since what it reads as is no id the file meant:
// "function id \"abc\", which is no function id".
std::wstring unlistedFunctionIdWords(const std::wstring& text, DWORD id);

// ANSI (system code page) text to wide text.
std::wstring toWideString(const std::string& text);
