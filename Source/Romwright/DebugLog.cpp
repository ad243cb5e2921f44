/*
 * Writes the library's debug text to a log file beside it and to a console it allocated or to
 * standard output. This happens only after DebugLogOpen or DebugLogOpenPath finds a "Log.dbg"
 * settings file in the library's folder. The print functions format into one line of at most 1023
 * characters, drop types below the configured level and pass the rest to emit, which adds tag and
 * time. Continuation messages (LOG_CONT) carry no time and take the type of their printer's
 * previous message; DebugTrace and DebugDumpHex use this to join several calls into one entry.
 * DebugLogClose prints a closing banner and releases the file and console.
 */
#include "DebugLog.h"

#include <share.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t kSdkName[] = L"FLASH SDK API INTERFACE";
const size_t kMaxLine = 1023;

struct LogState {
    bool enabled = false;
    // write: 0 truncates the log on open, anything else appends. level: messages whose own or
    // inherited type is numerically below it are dropped. console: the console was allocated here
    // and is freed at close. lastA/lastW: the effective type of the previous narrow and wide
    // message.
    int write = 0;
    int level = 0;
    FILE* file = nullptr;
    bool console = false;
    BYTE lastA = 0;
    BYTE lastW = 0;
};
LogState gLogState;

const wchar_t* tagOf(BYTE type)
{
    // Types other than these three get no tag.
    switch (type) {
    case LOG_INF: return L"[INF]";
    case LOG_WRN: return L"[WRN]";
    case LOG_ERR: return L"[ERR]";
    default: return L"";
    }
}

WORD colourOf(BYTE type)
{
    // Console text attribute per type. It is applied only when a message starts, so continuations
    // keep its colour.
    switch (type) {
    case LOG_INF: return 15;
    case LOG_WRN: return 14;
    case LOG_ERR: return 13;
    default: return 8;
    }
}

void formatW(wchar_t* out, size_t room, const wchar_t* format, va_list args)
{
    // Writes at most ROOM-1 characters; when the output was cut (negative result or ROOM-1), the
    // last slot becomes the terminator.
    int n = _vsnwprintf(out, room - 1, format, args);
    if (n < 0 || static_cast<size_t>(n) >= room - 1)
        out[room - 1] = L'\0';
}

// Tag, time (not for continuations) and message, cut to one line's room.
void emit(BYTE type, const wchar_t* message)
{
    std::wstring line = tagOf(type);
    if (type != LOG_CONT) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        wchar_t stamp[64];
        _snwprintf(stamp, 63, L"[%04d/%02d/%02d %02d:%02d:%02d.%03d] - ", t.wYear, t.wMonth, t.wDay, t.wHour,
                   t.wMinute, t.wSecond, t.wMilliseconds);
        stamp[63] = L'\0';
        line += stamp;
    }
    line += message;
    if (line.size() > kMaxLine)
        line.resize(kMaxLine);

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A console allocated here gets colour. Otherwise standard output is written wide when it is a
    // console, and as UTF-8 bytes when redirected to a file or pipe.
    if (gLogState.console) {
        if (type != LOG_CONT)
            SetConsoleTextAttribute(out, colourOf(type));
        DWORD put = 0;
        WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &put, nullptr);
    } else if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        DWORD mode = 0;
        DWORD put = 0;
        if (GetConsoleMode(out, &mode)) {
            WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &put, nullptr);
        } else {
            std::string bytes = ToUtf8(line.c_str());
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        }
    }
    if (gLogState.file) {
        // Written as text, never as a format.
        fputs(ToUtf8(line.c_str()).c_str(), gLogState.file);
        // Flushed after each line, so the file holds every line written even if DebugLogClose is
        // never called.
        fflush(gLogState.file);
    }
}

// A continuation takes the type of its printer's previous message (LAST).
bool dropped(BYTE type, BYTE* last)
{
    // LAST is updated even for dropped or disabled messages, so continuations follow their header:
    // when a warning is under the level, the text that continues it is dropped too.
    BYTE effective = type == LOG_CONT ? *last : type;
    *last = effective;
    if (!gLogState.enabled)
        return true;
    return type < gLogState.level || effective < gLogState.level;
}

void vPrintA(BYTE type, const char* format, va_list args)
{
    if (dropped(type, &gLogState.lastA))
        return;
    char narrow[kMaxLine + 1];
    // vsnprintf cuts to 1023 bytes and terminates the text; an encoding error leaves an empty
    // message.
    int n = vsnprintf(narrow, sizeof narrow, format, args);
    if (n < 0)
        narrow[0] = '\0';
    wchar_t wide[kMaxLine + 2] = {};
    // The narrow text is taken as UTF-8. Because the buffer is zero-filled and its last slot
    // forced to NUL, it stays terminated whatever the conversion wrote.
    MultiByteToWideChar(CP_UTF8, 0, narrow, -1, wide, static_cast<int>(kMaxLine + 1));
    wide[kMaxLine + 1] = L'\0';
    emit(type, wide);
}

void vPrintW(BYTE type, const wchar_t* format, va_list args)
{
    if (dropped(type, &gLogState.lastW))
        return;
    wchar_t wide[kMaxLine + 1];
    formatW(wide, kMaxLine + 1, format, args);
    emit(type, wide);
}

void vPrintError(BYTE type, DWORD code, const wchar_t* format, va_list args)
{
    // Only the enabled flag is checked here, so error texts skip the level filter and the
    // last-type tracking.
    if (!gLogState.enabled)
        return;
    wchar_t message[kMaxLine + 1];
    formatW(message, kMaxLine + 1, format, args);
    std::wstring text = message;
    wchar_t head[32];
    _snwprintf(head, 31, L" - ERROR(%u): ", static_cast<unsigned>(code));
    head[31] = L'\0';
    text += head;
    wchar_t system[kMaxLine + 1] = {};
    // FormatMessageW returns 0 for an unknown code, leaving only the code in the text.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), system, kMaxLine, nullptr);
    std::wstring sys(system, n);
    // The system text ends in CR LF; the file's text mode adds the CR itself.
    while (!sys.empty() && (sys.back() == L'\n' || sys.back() == L'\r'))
        sys.pop_back();
    text += sys;
    // Cut to 1022 characters so the added newline still fits the 1023-character line.
    if (text.size() > kMaxLine - 1)
        text.resize(kMaxLine - 1);
    text += L"\n";
    emit(type, text.c_str());
}

const char* baseName(const char* path)
{
    // "C:\src\rom.cpp" gives "rom.cpp"; a path without separators is returned whole.
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

void printBanner()
{
    std::wstring dashes(69, L'-');
    dashes += L"\n";
    // Printed as a wide informational message, so it passes the level filter and sets lastW.
    DebugPrintW(LOG_INF, L"%s", dashes.c_str());
}

} // namespace

std::string ToUtf8(const wchar_t* text)
{
    if (!text || !*text)
        return std::string();
    // The size includes the terminating NUL, which the resize drops: L"é" gives n of 3 and a
    // 2-byte string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

bool DebugLogEnabled()
{
    return gLogState.enabled;
}

BOOL DebugLogOpen(HMODULE module)
{
    // When already open, nothing changes and no new banner is printed.
    if (gLogState.file)
        return TRUE;
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A module path of MAX_PATH characters or more was cut, and it turns logging off.
    if (n == 0 || n >= MAX_PATH) {
        gLogState.enabled = false;
        return FALSE;
    }
    if (!DebugLogOpenPath(path))
        return FALSE;
    wchar_t version[MAX_PATH] = {};
    const wchar_t* v = GetModuleFileVersion(version, module);
    printBanner();
    DebugPrintW(LOG_INF, L"%s [Version: %s]\n", kSdkName, v ? v : L"");
    printBanner();
    return TRUE;
}

BOOL DebugLogOpenPath(const wchar_t* libraryPath)
{
    if (gLogState.file)
        return TRUE;
    // Example: "C:\Tools\flash.dll" reads "C:\Tools\Log.dbg" and writes "C:\Tools\flash.dll.log".
    std::wstring library = libraryPath ? libraryPath : L"";
    size_t slash = library.find_last_of(L'\\');
    // A bare file name has no folder to look in, so logging stays off.
    if (slash == std::wstring::npos) {
        gLogState.enabled = false;
        return FALSE;
    }
    std::wstring settings = library.substr(0, slash + 1) + L"Log.dbg";
    DWORD attributes = GetFileAttributesW(settings.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        gLogState.enabled = false;
        return FALSE;
    }
    // Missing keys read as 0, which overwrites the log and passes every level.
    gLogState.write = static_cast<int>(GetPrivateProfileIntW(L"Debug", L"Write", 0, settings.c_str()));
    gLogState.level = static_cast<int>(GetPrivateProfileIntW(L"Debug", L"Level", 0, settings.c_str()));
    gLogState.lastA = 0;
    gLogState.lastW = 0;
    // Logging is enabled before the file opens, so if the open fails, messages still reach
    // standard output.
    gLogState.enabled = true;

    std::wstring logPath = library + L".log";
    // _SH_DENYNO lets other processes read and write the log while it is open.
    gLogState.file = _wfsopen(logPath.c_str(), gLogState.write == 0 ? L"wt" : L"a+t", _SH_DENYNO);
    if (!gLogState.file)
        return FALSE;

    // AllocConsole fails when the process already has a console; output then goes through standard
    // output instead.
    if (AllocConsole()) {
        gLogState.console = true;
        wchar_t title[128];
        _snwprintf(title, 127, L"[Debug] - Console Output for %s...", kSdkName);
        title[127] = L'\0';
        SetConsoleTitleW(title);
    }
    return TRUE;
}

void DebugLogClose()
{
    // The closing banner is printed only when logging was on.
    if (gLogState.enabled) {
        printBanner();
    }
    if (gLogState.console) {
        // Only a console that DebugLogOpenPath allocated is released.
        FreeConsole();
        gLogState.console = false;
    }
    if (gLogState.file) {
        fclose(gLogState.file);
        gLogState.file = nullptr;
    }
    gLogState.enabled = false;
}

void DebugPrintA(BYTE type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vPrintA(type, format, args);
    va_end(args);
}

void DebugPrintW(BYTE type, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    vPrintW(type, format, args);
    va_end(args);
}

void DebugPrintError(BYTE type, DWORD code, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    vPrintError(type, code, format, args);
    va_end(args);
}

void DebugTrace(BYTE type, const char* function, const char* file, int line, const char* format, ...)
{
    // The header "function(file: line) : " goes out at TYPE, then the message as a continuation on
    // the same narrow printer, so both are kept or dropped together.
    DebugPrintA(type, "%s(%s: %d) : ", function, baseName(file), line);
    va_list args;
    va_start(args, format);
    vPrintA(LOG_CONT, format, args);
    va_end(args);
}

void DebugTraceError(const char* function, const char* file, int line, DWORD code, const wchar_t* format, ...)
{
    // The error header passes through the level filter, but the error text after it does not.
    DebugPrintA(LOG_ERR, "%s(%s: %d) : ", function, baseName(file), line);
    va_list args;
    va_start(args, format);
    vPrintError(LOG_CONT, code, format, args);
    va_end(args);
}

void DebugDumpHex(const void* data, size_t length)
{
    if (!gLogState.enabled || !data || length == 0)
        return;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const std::wstring dashes(54, L'-');
    const wchar_t columns[] = L"    00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    wchar_t piece[32];

    // Hex row then character row, 16 bytes per line under an offset.
    auto rows = [&](bool characters) {
        // Each 16-byte row starts with its offset in hex: offset 16 shows as "10", and offsets
        // from 256 take three digits.
        for (size_t i = 0; i < length; ++i) {
            if (i % 16 == 0) {
                _snwprintf(piece, 31, L"\n%02X  ", static_cast<unsigned>(i));
                piece[31] = L'\0';
                DebugPrintW(LOG_CONT, L"%s", piece);
            }
            if (characters) {
                // Only printable ASCII 0x20..0x7E is shown as itself; any other byte prints as
                // ".".
                wchar_t c = (bytes[i] >= 0x20 && bytes[i] <= 0x7E) ? static_cast<wchar_t>(bytes[i]) : L'.';
                _snwprintf(piece, 31, L"%c  ", c);
            } else {
                _snwprintf(piece, 31, L"%02X ", bytes[i]);
            }
            piece[31] = L'\0';
            DebugPrintW(LOG_CONT, L"%s", piece);
        }
    };
    // Every piece is a wide continuation, so the whole dump takes the type of the previous wide
    // message and is dropped along with it.
    DebugPrintW(LOG_CONT, L"%s", (dashes + L"\n").c_str());
    DebugPrintW(LOG_CONT, L"%s", columns);
    DebugPrintW(LOG_CONT, L"%s", dashes.c_str());
    rows(false);
    DebugPrintW(LOG_CONT, L"%s", (L"\n" + dashes + L"\n").c_str());
    DebugPrintW(LOG_CONT, L"%s", columns);
    DebugPrintW(LOG_CONT, L"%s", dashes.c_str());
    rows(true);
    DebugPrintW(LOG_CONT, L"%s", (L"\n" + dashes + L"\n").c_str());
}

wchar_t* GetModuleFileVersion(wchar_t* out, HMODULE module)
{
    if (!out)
        return nullptr;
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return nullptr;
    std::string info(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, &info[0]))
        return nullptr;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    // Only the first language and code-page pair is used.
    if (!VerQueryValueW(&info[0], L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation))
        return nullptr;
    wchar_t key[64];
    // Example: language 0x0409 and code page 0x04B0 give "\StringFileInfo\040904b0\FileVersion".
    _snwprintf(key, 63, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation->language, translation->codePage);
    key[63] = L'\0';
    wchar_t* text = nullptr;
    if (!VerQueryValueW(&info[0], key, reinterpret_cast<void**>(&text), &length) || !text)
        return nullptr;
    // OUT must hold MAX_PATH characters; a longer version string is cut.
    wcsncpy(out, text, MAX_PATH - 1);
    out[MAX_PATH - 1] = L'\0';
    return out;
}
