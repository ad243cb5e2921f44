/*
 * Writes timestamped lines to a UTF-16 file that is opened at the first line, started afresh once
 * it passes its cap, and echoed to the debugger. Whether the ordinary log writes anything is
 * decided once per process by a Log.dbg entry beside the program and kept in gSwitchAnswer; init
 * then fixes the path through setUp. HVErrorLog does not look at that switch, uses an errors
 * folder that is made at its first line, and passes its text on through CHVLog::log. One critical
 * section per logger guards the path, file handle, size and message buffers, and each call to log
 * gives the caller its last error back.
 */
#include "CHVLog.h"

#include <cstdio>
#include <cwchar>

namespace {

enum SwitchAnswer { SWITCH_UNKNOWN, SWITCH_OFF, SWITCH_ON };

// Shared by every logger: SWITCH_UNKNOWN until the first init or setSwitchForTest, so the disk is
// looked at once at most.
SwitchAnswer gSwitchAnswer = SWITCH_UNKNOWN;
// Shared by every error logger: once any of them has found or made its folder, no later line looks
// at the disk again.
bool gErrorFolderKnown = false;

// Microsoft printf semantics (%s is a wide string in a wide format) whatever
// stdio the C++ runtime chose; always NUL-terminated, cut to fit.
void formatInto(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args)
{
    // At most capacity - 1 characters are written, so index capacity - 1 is always free for the
    // terminator when the text fills the buffer or is cut.
    int n = _vsnwprintf(buffer, capacity - 1, format, args);
    if (n < 0 || static_cast<size_t>(n) >= capacity - 1)
        buffer[capacity - 1] = L'\0';
}

// A path as the file functions take it at any length: past the limit of
// the plain form (248 for a folder to be made) a full path gets the prefix
// that lifts it, after the system has made it whole (it normalises nothing
// then).
std::wstring usablePath(const std::wstring& path)
{
    // MAX_PATH - 12 is 248: a 200-character path, or one already carrying the prefix, is returned
    // as it is.
    if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    // The first call returns the size with the terminator, the second the length without it, so a
    // second result at or above that size means the path could not be taken whole, and the given
    // path is used.
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::wstring full(need, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
    if (n == 0 || n >= need)
        return path;
    full.resize(n);
    // "C:\dir\file" becomes "\\?\C:\dir\file" and "\\server\share\file" becomes
    // "\\?\UNC\server\share\file"; any other form is returned in full without a prefix.
    if (full.size() > 2 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

bool folderExists(const std::wstring& folder)
{
    DWORD a = GetFileAttributesW(folder.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file under the folder's name is no folder: only a folder that stands
// afterwards counts (another thread may have made it meanwhile).
bool ensureFolder(const std::wstring& folder)
{
    if (folderExists(folder))
        return true;
    // CreateDirectoryW makes only the last level, so the parent must already exist.
    return CreateDirectoryW(folder.c_str(), nullptr) || folderExists(folder);
}

// The UTF-16 little-endian byte-order mark, written first into each new or emptied file.
const BYTE kBom[2] = {0xFF, 0xFE};

// The last error of the caller, put back when a line is logged.
class LastErrorKept {
public:
    LastErrorKept() : m_error(GetLastError()) {}
    ~LastErrorKept() { SetLastError(m_error); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    DWORD m_error;
};

} // namespace

// GetModuleFileNameW returns the buffer's size when it cuts the name, so the buffer doubles from
// 260 characters until the name fits; the largest tried is 33280, after which the call fails.
bool getProgramPath(std::wstring& path)
{
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) {
            path.clear();
            return false;
        }
        if (n < path.size()) {
            path.resize(n);
            return true;
        }
        if (path.size() >= 32768) {
            path.clear();
            return false;
        }
        path.assign(path.size() * 2, L'\0');
    }
}

namespace {

void checkSwitch()
{
    // Set to off first, so that any failure below leaves logging off for the whole process.
    gSwitchAnswer = SWITCH_OFF;
    std::wstring exe;
    if (!getProgramPath(exe)) {
        OutputDebugStringW(L"isLogEnabled GetModuleFileName fail");
        return;
    }
    size_t cut = exe.find_last_of(L'\\');
    if (cut == std::wstring::npos || exe.empty()) {
        OutputDebugStringW(L"isLogEnabled fail, logDbgFilePath len=0");
        return;
    }
    const std::wstring switchFile = usablePath(exe.substr(0, cut) + L"\\Log.dbg");
    // Any entry of that name, file or folder, switches logging on.
    if (GetFileAttributesW(switchFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        OutputDebugStringW(L"isLogEnabled check log enabled");
        gSwitchAnswer = SWITCH_ON;
    } else {
        OutputDebugStringW(L"isLogEnabled check log disabled");
    }
}

} // namespace

// The folder is returned without a trailing backslash.
bool getProgramFolder(std::wstring& folder)
{
    folder.clear();
    std::wstring exe;
    if (!getProgramPath(exe))
        return false;
    size_t cut = exe.find_last_of(L'\\');
    if (cut == std::wstring::npos)
        return false;
    folder = exe.substr(0, cut);
    return true;
}

CHVLog::CHVLog()
    : m_on(false), m_kind(0), m_cap(LOG_CAP_DEBUG), m_fileName(), m_file(INVALID_HANDLE_VALUE), m_cs(),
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
    // A negative answer makes the next init look at the disk again; 0 is off and any other value
    // on.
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
    // A kind above LOG_FOLDER_GIVEN is refused; kinds below it other than LOG_FOLDER_PROGRAM take
    // the APPDATA branch.
    if (kind > LOG_FOLDER_GIVEN || fileName == nullptr || wcslen(fileName) >= MAX_PATH || cap == 0 ||
        (kind == LOG_FOLDER_GIVEN && folder == nullptr))
        return false;

    m_kind = kind;
    m_cap = cap;
    wcscpy(m_fileName, fileName);

    std::wstring path;
    if (kind == LOG_FOLDER_GIVEN) {
        const std::wstring dir = folder;
        // A separator is added unless the folder ends with one; an empty folder gives "\" followed
        // by the file name.
        path = dir + (!dir.empty() && dir.back() == L'\\' ? L"" : L"\\") + fileName;
    } else {
        std::wstring base;
        if (kind == LOG_FOLDER_PROGRAM) {
            if (!getProgramFolder(base))
                return false;
        } else {
            DWORD n = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
            // The size-only call returns the length with its terminator, so 1 or less means the
            // variable is unset or empty.
            if (n <= 1)
                return false;
            base.assign(n, L'\0');
            n = GetEnvironmentVariableW(L"APPDATA", &base[0], n);
            if (n == 0 || n >= base.size())
                return false;
            base.resize(n);
        }
        // SUBFOLDER is appended as it is, so it starts with a backslash: a base "C:\Data" with
        // "\Log" gives "C:\Data\Log".
        const std::wstring dir = usablePath(base + subFolder);
        if (createFolder && !ensureFolder(dir))
            return false;
        path = dir + L"\\" + fileName;
    }
    path = usablePath(path);

    // The switch happens under the lock, so a line in progress ends in the old file; closing the
    // handle makes the next line open the new path.
    EnterCriticalSection(&m_cs);
    closeFile();
    m_path = path;
    m_on = true;
    LeaveCriticalSection(&m_cs);
    return true;
}

bool CHVLog::init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap)
{
    if (gSwitchAnswer == SWITCH_UNKNOWN)
        checkSwitch();
    // Logging switched off is still a success: true from init does not mean lines will be written.
    if (gSwitchAnswer == SWITCH_OFF) {
        m_on = false;
        return true;
    }
    // Cleared before setUp, so a failing setUp leaves this logger silent.
    m_on = false;
    return setUp(kind, fileName, folder, cap, kind == LOG_FOLDER_APPDATA ? L"\\WorkhavenLog" : L"\\Log", true);
}

void CHVLog::log(const wchar_t* format, ...)
{
    LastErrorKept kept;
    va_list args;
    va_start(args, format);
    logV(format, args);
    va_end(args);
}

void CHVLog::logV(const wchar_t* format, va_list args)
{
    // A logger that is off, a null format or one longer than 4096 characters writes nothing and
    // takes no lock.
    if (!m_on || format == nullptr || wcslen(format) > 4096)
        return;

    EnterCriticalSection(&m_cs);
    formatInto(m_message, 4096, format, args);
    OutputDebugStringW(m_message);

    // Write access besides appending lets a line the disk took only in part
    // be cut off again; sharing for reading only keeps us the one writer.
    if (m_file == INVALID_HANDLE_VALUE) {
        // OPEN_ALWAYS keeps what the file already holds; the new line goes after it and its size
        // counts towards the cap.
        m_file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            LeaveCriticalSection(&m_cs);
            return;
        }
        LARGE_INTEGER size = {};
        GetFileSizeEx(m_file, &size);
        // A file above 4 GB counts as 0xFFFFFFFF bytes, so the cap check below still starts it
        // afresh.
        m_size = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFF : static_cast<DWORD>(size.QuadPart);
        // Only an empty file gets the byte-order mark; if it cannot be written the file is closed
        // and the next line tries again.
        if (m_size == 0 && !writeWhole(kBom, sizeof kBom)) {
            closeFile();
            LeaveCriticalSection(&m_cs);
            return;
        }
    }

    // The cap is checked before the line is written, so the file can pass it by one line; with a
    // cap of 1,000,000 and 1,000,010 bytes the file is emptied, given the 2-byte mark and then the
    // line, and the earlier lines are lost.
    if (m_size > m_cap) {
        closeFile();
        m_size = 0;
        m_file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (m_file == INVALID_HANDLE_VALUE || !writeWhole(kBom, sizeof kBom)) {
            closeFile();
            LeaveCriticalSection(&m_cs);
            return;
        }
    }

    GetLocalTime(&m_time);
    // The prefix "yyyy-mm-dd hh:mm:ss:mmm" plus two spaces is 25 characters, within the 31
    // allowed.
    _snwprintf(m_timePrefix, 31, L"%04d-%02d-%02d %02d:%02d:%02d:%03d  ", m_time.wYear, m_time.wMonth, m_time.wDay,
               m_time.wHour, m_time.wMinute, m_time.wSecond, m_time.wMilliseconds);
    m_timePrefix[31] = L'\0';
    int n = _snwprintf(m_line, 4127, L"%s%s\r\n", m_timePrefix, m_message);
    // A negative result means the text was cut, and the whole 4127-character buffer is written.
    if (n < 0)
        n = 4127;
    m_line[4127] = L'\0';
    // N counts characters, so the byte count is twice it; a failed write leaves m_size as it was.
    writeWhole(m_line, static_cast<DWORD>(n) * sizeof(wchar_t));
    LeaveCriticalSection(&m_cs);
}

bool CHVLog::writeWhole(const void* bytes, DWORD count)
{
    LARGE_INTEGER end = {};
    // Each write seeks to the end first; END receives that offset so that a part-written write can
    // be cut back to it.
    if (!SetFilePointerEx(m_file, end, &end, FILE_END))
        return false;
    m_lastWritten = 0;
    // m_size grows only by writes the disk took whole.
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

HVErrorLog::HVErrorLog() : CHVLog(), m_errorMessage() {}

void HVErrorLog::resetFolderFlagForTest()
{
    gErrorFolderKnown = false;
}

// Does not consult the Log.dbg switch, and leaves the folder to be made by the first line
// (createFolder false).
bool HVErrorLog::init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap)
{
    m_on = false;
    const wchar_t* sub = kind == LOG_FOLDER_APPDATA ? L"\\WorkhavenErrors" : L"\\errors";
    if (!setUp(kind, fileName, folder, cap, sub, false))
        return false;
    m_errorFolder.clear();
    if (kind != LOG_FOLDER_GIVEN)
        m_errorFolder = m_path.substr(0, m_path.find_last_of(L'\\'));
    return true;
}

void HVErrorLog::log(const wchar_t* format, ...)
{
    LastErrorKept kept;
    if (!gErrorFolderKnown) {
        if (m_errorFolder.empty() || !ensureFolder(m_errorFolder))
            return;
        gErrorFolderKnown = true;
    }
    if (format == nullptr)
        return;
    // The lock guards m_errorMessage; CHVLog::log enters the same critical section again, which
    // Windows allows the thread that owns it.
    EnterCriticalSection(&m_cs);
    va_list args;
    va_start(args, format);
    formatInto(m_errorMessage, 4096, format, args);
    va_end(args);
    // Passing the text as an argument of "%s" keeps a % in it from being read as a format; the
    // line is still written only if setUp has switched this logger on.
    CHVLog::log(L"%s", m_errorMessage);
    LeaveCriticalSection(&m_cs);
}

// Both loggers stay silent until their init has set a path.
CHVLog gLog;
HVErrorLog gErrorLog;
