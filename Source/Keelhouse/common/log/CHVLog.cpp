#include "CHVLog.h"

#include <cstdio>
#include <cwchar>

namespace {

enum SwitchAnswer { SWITCH_UNKNOWN, SWITCH_OFF, SWITCH_ON };

SwitchAnswer gSwitchAnswer = SWITCH_UNKNOWN;
bool gErrorFolderKnown = false;

// Microsoft printf semantics (%s is a wide string in a wide format) whatever
// stdio the C++ runtime chose; always NUL-terminated, cut to fit.
void formatInto(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args)
{
    int n = _vsnwprintf(buffer, capacity - 1, format, args);
    if (n < 0 || static_cast<size_t>(n) >= capacity - 1)
        buffer[capacity - 1] = L'\0';
}

bool folderExists(const wchar_t* folder)
{
    DWORD a = GetFileAttributesW(folder);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file under the folder's name is no folder: only a folder that stands
// afterwards counts (another thread may have made it meanwhile).
bool ensureFolder(const wchar_t* folder)
{
    if (folderExists(folder))
        return true;
    return CreateDirectoryW(folder, nullptr) || folderExists(folder);
}

const BYTE kBom[2] = {0xFF, 0xFE};

void checkSwitch()
{
    gSwitchAnswer = SWITCH_OFF;
    wchar_t exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH - 1);
    if (n == 0) {
        OutputDebugStringW(L"isLogEnabled GetModuleFileName fail");
        return;
    }
    wchar_t* cut = wcsrchr(exe, L'\\');
    if (cut == nullptr || wcslen(exe) == 0) {
        OutputDebugStringW(L"isLogEnabled fail, logDbgFilePath len=0");
        return;
    }
    *cut = L'\0';
    wchar_t switchFile[MAX_PATH + 16] = {};
    _snwprintf(switchFile, MAX_PATH + 15, L"%s\\Log.dbg", exe);
    if (GetFileAttributesW(switchFile) != INVALID_FILE_ATTRIBUTES) {
        OutputDebugStringW(L"isLogEnabled check log enabled");
        gSwitchAnswer = SWITCH_ON;
    } else {
        OutputDebugStringW(L"isLogEnabled check log disabled");
    }
}

} // namespace

bool getProgramFolder(wchar_t* folder, size_t capacity)
{
    if (folder == nullptr || capacity == 0)
        return false;
    folder[0] = L'\0';
    wchar_t exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH - 1);
    if (n == 0)
        return false;
    wchar_t* cut = wcsrchr(exe, L'\\');
    if (cut == nullptr)
        return false;
    *cut = L'\0';
    if (wcslen(exe) >= capacity)
        return false;
    wcscpy(folder, exe);
    return true;
}

CHVLog::CHVLog()
    : m_on(false), m_kind(0), m_cap(LOG_CAP_DEBUG), m_path(), m_fileName(), m_file(INVALID_HANDLE_VALUE), m_cs(),
      m_timePrefix(), m_time(), m_lastWritten(0), m_message(), m_line(), m_size(0)
{
    InitializeCriticalSection(&m_cs);
}

CHVLog::~CHVLog()
{
    closeFile();
    DeleteCriticalSection(&m_cs);
}

void CHVLog::setSwitchForTest(int answer)
{
    gSwitchAnswer = answer < 0 ? SWITCH_UNKNOWN : (answer == 0 ? SWITCH_OFF : SWITCH_ON);
}

void CHVLog::closeFile()
{
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

bool CHVLog::setUp(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap, const wchar_t* subFolder,
                   bool createFolder)
{
    if (kind > LOG_FOLDER_GIVEN || fileName == nullptr || wcslen(fileName) >= MAX_PATH || cap == 0 ||
        (kind == LOG_FOLDER_GIVEN && folder == nullptr))
        return false;

    m_kind = kind;
    m_cap = cap;
    wcscpy(m_fileName, fileName);

    wchar_t base[MAX_PATH] = {};
    wchar_t dir[MAX_PATH + 64] = {};
    wchar_t path[2 * MAX_PATH + 8] = {};
    if (kind == LOG_FOLDER_GIVEN) {
        size_t len = wcslen(folder);
        if (len >= MAX_PATH)
            return false;
        _snwprintf(path, 2 * MAX_PATH + 7, (len > 0 && folder[len - 1] == L'\\') ? L"%s%s" : L"%s\\%s", folder,
                   fileName);
    } else {
        if (kind == LOG_FOLDER_PROGRAM) {
            if (!getProgramFolder(base, MAX_PATH))
                return false;
        } else {
            DWORD n = GetEnvironmentVariableW(L"APPDATA", base, MAX_PATH);
            if (n == 0 || n >= MAX_PATH)
                return false;
        }
        _snwprintf(dir, MAX_PATH + 63, L"%s%s", base, subFolder);
        if (wcslen(dir) >= MAX_PATH)
            return false;
        if (createFolder && !ensureFolder(dir))
            return false;
        _snwprintf(path, 2 * MAX_PATH + 7, L"%s\\%s", dir, fileName);
    }
    if (wcslen(path) >= MAX_PATH)
        return false;

    EnterCriticalSection(&m_cs);
    closeFile();
    wcscpy(m_path, path);
    m_on = true;
    LeaveCriticalSection(&m_cs);
    return true;
}

bool CHVLog::init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap)
{
    if (gSwitchAnswer == SWITCH_UNKNOWN)
        checkSwitch();
    if (gSwitchAnswer == SWITCH_OFF) {
        m_on = false;
        return true;
    }
    m_on = false;
    return setUp(kind, fileName, folder, cap, kind == LOG_FOLDER_APPDATA ? L"\\WorkhavenLog" : L"\\Log", true);
}

void CHVLog::log(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    logV(format, args);
    va_end(args);
}

void CHVLog::logV(const wchar_t* format, va_list args)
{
    if (!m_on || format == nullptr || wcslen(format) > 4096)
        return;

    EnterCriticalSection(&m_cs);
    formatInto(m_message, 4096, format, args);
    OutputDebugStringW(m_message);

    // Write access besides appending lets a line the disk took only in part
    // be cut off again; sharing for reading only keeps us the one writer.
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = CreateFileW(m_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            LeaveCriticalSection(&m_cs);
            return;
        }
        LARGE_INTEGER size = {};
        GetFileSizeEx(m_file, &size);
        m_size = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFF : static_cast<DWORD>(size.QuadPart);
        if (m_size == 0 && !writeWhole(kBom, sizeof kBom)) {
            closeFile();
            LeaveCriticalSection(&m_cs);
            return;
        }
    }

    if (m_size > m_cap) {
        closeFile();
        m_size = 0;
        m_file = CreateFileW(m_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (m_file == INVALID_HANDLE_VALUE || !writeWhole(kBom, sizeof kBom)) {
            closeFile();
            LeaveCriticalSection(&m_cs);
            return;
        }
    }

    GetLocalTime(&m_time);
    _snwprintf(m_timePrefix, 31, L"%04d-%02d-%02d %02d:%02d:%02d:%03d  ", m_time.wYear, m_time.wMonth, m_time.wDay,
               m_time.wHour, m_time.wMinute, m_time.wSecond, m_time.wMilliseconds);
    m_timePrefix[31] = L'\0';
    int n = _snwprintf(m_line, 4127, L"%s%s\r\n", m_timePrefix, m_message);
    if (n < 0)
        n = 4127;
    m_line[4127] = L'\0';
    writeWhole(m_line, static_cast<DWORD>(n) * sizeof(wchar_t));
    LeaveCriticalSection(&m_cs);
}

bool CHVLog::writeWhole(const void* bytes, DWORD count)
{
    LARGE_INTEGER end = {};
    if (!SetFilePointerEx(m_file, end, &end, FILE_END))
        return false;
    m_lastWritten = 0;
    if (WriteFile(m_file, bytes, count, &m_lastWritten, nullptr) && m_lastWritten == count) {
        m_size += m_lastWritten;
        return true;
    }
    // A full disk took part of it: cut that part off, so that the next line
    // does not continue half of this one.
    if (m_lastWritten != 0 && !(SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) && SetEndOfFile(m_file)))
        closeFile();
    m_lastWritten = 0;
    return false;
}

HVErrorLog::HVErrorLog() : CHVLog(), m_errorFolder(), m_errorMessage() {}

void HVErrorLog::resetFolderFlagForTest()
{
    gErrorFolderKnown = false;
}

bool HVErrorLog::init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap)
{
    m_on = false;
    const wchar_t* sub = kind == LOG_FOLDER_APPDATA ? L"\\WorkhavenErrors" : L"\\errors";
    if (!setUp(kind, fileName, folder, cap, sub, false))
        return false;
    if (kind == LOG_FOLDER_GIVEN) {
        m_errorFolder[0] = L'\0';
    } else {
        wcscpy(m_errorFolder, m_path);
        wchar_t* cut = wcsrchr(m_errorFolder, L'\\');
        if (cut != nullptr)
            *cut = L'\0';
    }
    return true;
}

void HVErrorLog::log(const wchar_t* format, ...)
{
    if (!gErrorFolderKnown) {
        if (m_errorFolder[0] == L'\0' || !ensureFolder(m_errorFolder))
            return;
        gErrorFolderKnown = true;
    }
    if (format == nullptr)
        return;
    EnterCriticalSection(&m_cs);
    va_list args;
    va_start(args, format);
    formatInto(m_errorMessage, 4096, format, args);
    va_end(args);
    CHVLog::log(L"%s", m_errorMessage);
    LeaveCriticalSection(&m_cs);
}

CHVLog gLog;
HVErrorLog gErrorLog;
