// Debug log (on only when "Log.dbg" stands beside the program) and the
// service's error log (always on). UTF-16 files with a time prefix per line.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

enum : DWORD {
    LOG_FOLDER_PROGRAM = 0, // <program folder>\Log  (error log: \errors)
    LOG_FOLDER_APPDATA = 1, // %APPDATA%\WorkhavenLog (error log: \WorkhavenErrors)
    LOG_FOLDER_GIVEN = 2    // the caller's folder, never created
};

const DWORD LOG_CAP_DEBUG = 52428800;
const DWORD LOG_CAP_ERROR = 10485760;

class CHVLog {
public:
    CHVLog();
    ~CHVLog();
    CHVLog(const CHVLog&) = delete;
    CHVLog& operator=(const CHVLog&) = delete;

    virtual bool init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap);
    // Leaves the last error as it found it: a caller may log a failure
    // before it asks for the error.
    virtual void log(const wchar_t* format, ...);

    bool isOn() const { return m_on; }
    // The file as opened: a path past the system's short limit in the form
    // that lifts it ("\\?\" in front).
    const wchar_t* path() const { return m_path.c_str(); }

    // The process-wide "Log.dbg" answer is taken once per process; tests set
    // it (-1 unknown, 0 off, 1 on) to check both answers in one run.
    static void setSwitchForTest(int answer);

protected:
    bool setUp(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap, const wchar_t* subFolder,
               bool createFolder);
    void logV(const wchar_t* format, va_list args);
    void closeFile();
    // Appends COUNT bytes whole or not at all; true when they were written.
    bool writeWhole(const void* bytes, DWORD count);

    bool m_on;
    DWORD m_kind;
    DWORD m_cap;
    // Any length the file system takes: the program may stand in a folder
    // whose logs lie past MAX_PATH.
    std::wstring m_path;
    wchar_t m_fileName[MAX_PATH];
    HANDLE m_file;
    CRITICAL_SECTION m_cs;
    wchar_t m_timePrefix[32];
    SYSTEMTIME m_time;
    DWORD m_lastWritten;
    wchar_t m_message[4096];
    wchar_t m_line[4128];
    DWORD m_size;
};

class HVErrorLog : public CHVLog {
public:
    HVErrorLog();

    bool init(DWORD kind, const wchar_t* fileName, const wchar_t* folder, DWORD cap) override;
    void log(const wchar_t* format, ...) override;

    static void resetFolderFlagForTest();

private:
    std::wstring m_errorFolder;
    wchar_t m_errorMessage[4096];
};

// Full path of the running program, of any length ("" on failure, the
// system's error then the last error).
bool getProgramPath(std::wstring& path);
// Folder of the running program without the trailing backslash, of any
// length ("" on failure).
bool getProgramFolder(std::wstring& folder);

extern CHVLog gLog;
extern HVErrorLog gErrorLog;
