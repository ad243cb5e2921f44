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

inline std::string readFile(const std::wstring& path)
{
    std::string data;
    // Shared for deletion too: the console replaces the table while tests read it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        data.append(buf, got);
    CloseHandle(h);
    return data;
}

// Written beside and moved over the table, so that a reader never sees half of it.
inline bool writeFile(const std::wstring& path, const std::string& text)
{
    std::wstring temp = path + L".new";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    if (!ok || put != text.size() || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace devcontable
