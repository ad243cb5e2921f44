/*
 * Reports error entries to the Windows Event Log through one event source registered when the
 * global gEventLog is built; when a test hook is set, every reported text goes to it first.
 */
#include "EventLog.h"

#include <cstdarg>
#include <cwchar>

EventLog gEventLog;

namespace {
EventLog::Sink gSink = nullptr;
}

// A null handle (registration failed) turns print into a no-op.
EventLog::EventLog() : m_source(RegisterEventSourceW(nullptr, L"Murmurlet")) {}

EventLog::~EventLog()
{
    if (m_source != nullptr)
        DeregisterEventSource(m_source);
}

void EventLog::setSinkForTest(Sink sink)
{
    gSink = sink;
}

void EventLog::print(const wchar_t* format, ...)
{
    if (m_source == nullptr)
        return;
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, 1024, format, args);
    va_end(args);
    // A negative result or 1024 means the text was cut, so the last slot is made the terminator.
    if (n < 0 || n >= 1024)
        text[1023] = L'\0';
    report(text);
}

bool EventLog::report(const wchar_t* text)
{
    if (gSink != nullptr)
        gSink(text);
    const wchar_t* strings[1] = {text};
    return ReportEventW(m_source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr) != FALSE;
}
