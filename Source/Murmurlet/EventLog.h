// The program's only report channel: error entries under the source
// "Murmurlet" in the Windows Event Log.
#pragma once

#include <windows.h>

class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Formats into 1024 characters (cut to fit) and reports the text.
    void print(const wchar_t* format, ...);
    bool report(const wchar_t* text);

    // The Event Log cannot be read back under Wine: tests see each
    // reported text through this hook as well.
    typedef void (*Sink)(const wchar_t* text);
    static void setSinkForTest(Sink sink);

private:
    HANDLE m_source;
};

extern EventLog gEventLog;
