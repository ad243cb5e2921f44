// State of the simulated touch controller behind the HIDdAPI stand-in, shared
// by the DLL and the test that drives it, through a named file mapping that
// lives while either holds it. The name prefix comes from HIDDSIM_NAME so
// that parallel tests do not share one controller.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hiddsim {

const LONG kMaxDevices = 8;
const LONG kNameSize = 640; // longer than an entry's name field on purpose
const LONG kJournalLines = 1024;
const LONG kJournalLineSize = 128;

struct Device {
    char name[kNameSize];
    ULONG inLength;
    ULONG outLength;
};

struct State {
    LONG deviceCount; // devices present, reported by the enumeration in order
    Device devices[kMaxDevices];
    LONG failEnumerate;
    LONG openFailures; // opens that fail before the next one succeeds; -1: all fail
    LONG failClose;
    LONG failSetTouch;
    LONG failGetTouch;
    LONG failWorkingMode;
    LONG failPenScan;
    LONG touchMode;   // 1 touch on
    LONG penScan;     // 1 pen scanning
    LONG workingMode; // 0 or 0x2000
    LONG openDevice;  // index of the open device, -1 none
    LONG handleSerial;
    LONG journalCount; // lines written (also those past the end of the journal)
    char journal[kJournalLines][kJournalLineSize];
};

inline std::wstring nameFromEnvironment()
{
    wchar_t buf[128] = {};
    DWORD n = GetEnvironmentVariableW(L"HIDDSIM_NAME", buf, 128);
    return (n > 0 && n < 128) ? std::wstring(buf, n) : std::wstring(L"default");
}

inline void resetState(State* s)
{
    ZeroMemory(s, sizeof *s);
    s->touchMode = 1;
    s->penScan = 1;
    s->openDevice = -1;
}

// Mapping and lock of one simulated controller; the first opener resets it.
class Shared {
public:
    Shared() = default;
    ~Shared() { close(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    bool open(const std::wstring& name)
    {
        close();
        std::wstring base = L"Global\\HIDdAPISim_" + name;
        m_lock = CreateMutexW(nullptr, FALSE, (base + L"_lock").c_str());
        if (!m_lock)
            return false;
        WaitForSingleObject(m_lock, INFINITE);
        m_map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(State),
                                   (base + L"_state").c_str());
        bool created = m_map && GetLastError() != ERROR_ALREADY_EXISTS;
        if (m_map)
            m_state = static_cast<State*>(MapViewOfFile(m_map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(State)));
        if (m_state && created)
            resetState(m_state);
        ReleaseMutex(m_lock);
        if (!m_state) {
            close();
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_state)
            UnmapViewOfFile(m_state);
        if (m_map)
            CloseHandle(m_map);
        if (m_lock)
            CloseHandle(m_lock);
        m_state = nullptr;
        m_map = nullptr;
        m_lock = nullptr;
    }

    bool isOpen() const { return m_state != nullptr; }

    // Runs F(State&) under the lock.
    template <class F>
    void with(F f)
    {
        if (!m_state)
            return;
        WaitForSingleObject(m_lock, INFINITE);
        f(*m_state);
        ReleaseMutex(m_lock);
    }

private:
    HANDLE m_lock = nullptr;
    HANDLE m_map = nullptr;
    State* m_state = nullptr;
};

inline void journal(State& s, const char* format, ...)
{
    if (s.journalCount < kJournalLines) {
        va_list args;
        va_start(args, format);
        _vsnprintf(s.journal[s.journalCount], kJournalLineSize - 1, format, args);
        va_end(args);
        s.journal[s.journalCount][kJournalLineSize - 1] = '\0';
    }
    ++s.journalCount;
}

// The driver's side, for tests: also points this process's HIDdAPI at NAME.
class Controller {
public:
    bool open(const std::wstring& name)
    {
        SetEnvironmentVariableW(L"HIDDSIM_NAME", name.c_str());
        return m_shared.open(name);
    }

    void reset()
    {
        m_shared.with([](State& s) { resetState(&s); });
    }

    void setDevices(const std::vector<std::string>& names, ULONG inLength = 64, ULONG outLength = 64)
    {
        m_shared.with([&](State& s) {
            s.deviceCount = 0;
            for (const std::string& n : names) {
                if (s.deviceCount >= kMaxDevices)
                    break;
                Device& d = s.devices[s.deviceCount++];
                ZeroMemory(&d, sizeof d);
                lstrcpynA(d.name, n.c_str(), kNameSize);
                d.inLength = inLength;
                d.outLength = outLength;
            }
        });
    }

    // Edits the state under the lock: ctl.set([](hiddsim::State& s) { s.failPenScan = 1; });
    template <class F>
    void set(F f)
    {
        m_shared.with(f);
    }

    State snapshot()
    {
        State copy;
        m_shared.with([&](State& s) { copy = s; });
        return copy;
    }

    std::vector<std::string> journal()
    {
        std::vector<std::string> lines;
        m_shared.with([&](State& s) {
            for (LONG i = 0; i < s.journalCount && i < kJournalLines; ++i)
                lines.push_back(s.journal[i]);
        });
        return lines;
    }

    void clearJournal()
    {
        m_shared.with([](State& s) { s.journalCount = 0; });
    }

private:
    Shared m_shared;
};

} // namespace hiddsim
