// The simulated device tree: the device console stand-in switches its
// devices, and tests read it as the tree the touch discovery walks. One line
// per device in devcon.devices.txt:
//   <hardware id>[;<hardware id>...]=<running|disabled|stopped>[|key=value...]
// keys: enum (enumerator, default the first id's part before "\"), class,
// guid ({...}, setup class), desc, present (0: not present), parent (a
// hardware id; the device is present only while that device runs).
// Ids are compared without case.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace devcontable {

struct Device {
    std::vector<std::string> ids;
    std::string state;
    std::vector<std::pair<std::string, std::string>> attributes;

    std::string attribute(const std::string& key, const std::string& fallback = std::string()) const
    {
        for (const auto& a : attributes)
            if (a.first == key)
                return a.second;
        return fallback;
    }
    bool hasId(const std::string& id) const
    {
        for (const std::string& i : ids)
            if (lstrcmpiA(i.c_str(), id.c_str()) == 0)
                return true;
        return false;
    }
};

inline std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

inline std::vector<Device> parse(const std::string& text)
{
    std::vector<Device> devices;
    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos)
            continue;
        Device d;
        for (const std::string& id : split(line.substr(0, eq), ';'))
            if (!id.empty())
                d.ids.push_back(id);
        std::vector<std::string> rest = split(line.substr(eq + 1), '|');
        d.state = rest[0];
        for (size_t i = 1; i < rest.size(); ++i) {
            size_t kv = rest[i].find('=');
            if (kv != std::string::npos)
                d.attributes.push_back({rest[i].substr(0, kv), rest[i].substr(kv + 1)});
        }
        devices.push_back(d);
    }
    return devices;
}

inline std::string format(const std::vector<Device>& devices)
{
    std::string text;
    for (const Device& d : devices) {
        for (size_t i = 0; i < d.ids.size(); ++i)
            text += (i ? ";" : "") + d.ids[i];
        text += "=" + d.state;
        for (const auto& a : d.attributes)
            text += "|" + a.first + "=" + a.second;
        text += "\r\n";
    }
    return text;
}

inline bool isPresent(const std::vector<Device>& devices, const Device& d)
{
    if (d.attribute("present", "1") == "0")
        return false;
    std::string parent = d.attribute("parent");
    if (parent.empty())
        return true;
    for (const Device& p : devices)
        if (p.hasId(parent))
            return p.state == "running" && isPresent(devices, p);
    return false;
}

inline std::string enumerator(const Device& d)
{
    std::string fallback = d.ids.empty() ? std::string() : d.ids[0].substr(0, d.ids[0].find('\\'));
    return d.attribute("enum", fallback);
}

// The table is changed in place: replacing a file that a reader holds open
// fails under Wine. A byte-range lock far beyond the text orders readers and
// the console without touching the text itself: readers hold it shared for
// one read, the console exclusively for its read-change-write.
const DWORD LOCK_OFFSET_HIGH = 1; // at 4 GB
const DWORD LOCK_LENGTH = 1;

class Lock {
public:
    Lock(HANDLE file, bool exclusive) : m_file(file)
    {
        OVERLAPPED at = {};
        at.OffsetHigh = LOCK_OFFSET_HIGH;
        m_held = LockFileEx(m_file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, LOCK_LENGTH, 0, &at) != FALSE;
    }
    ~Lock()
    {
        OVERLAPPED at = {};
        at.OffsetHigh = LOCK_OFFSET_HIGH;
        if (m_held)
            UnlockFileEx(m_file, 0, LOCK_LENGTH, 0, &at);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_held; }

private:
    HANDLE m_file;
    bool m_held;
};

inline std::string readAll(HANDLE h)
{
    std::string data;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        data.append(buf, got);
    return data;
}

// The whole table, never half of one; empty when there is none.
inline std::string readFile(const std::wstring& path)
{
    std::string data;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return data;
    {
        Lock lock(h, false);
        if (lock.held())
            data = readAll(h);
    }
    CloseHandle(h);
    return data;
}

// Reads the table, lets CHANGE turn its text into the new one and writes
// that in place, all under the exclusive lock; false when the table cannot
// be opened, locked or written.
template <class Change> bool update(const std::wstring& path, Change change)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    {
        Lock lock(h, true);
        if (lock.held()) {
            std::string text = change(readAll(h));
            DWORD put = 0;
            ok = SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 &&
                 WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size() &&
                 SetEndOfFile(h);
        }
    }
    CloseHandle(h);
    return ok;
}

} // namespace devcontable
