// Last-write times of registry keys, for tests of what counts as stored
// after what. Header-only, like the other helpers.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace kh_test {

// The last write of ROOT\KEY; zero when it cannot be opened.
inline FILETIME keyTime(HKEY root, const std::wstring& key)
{
    FILETIME t = {};
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &t);
        RegCloseKey(h);
    }
    return t;
}

// Until the clock has passed WRITTEN: a write after this is stamped later.
inline ::testing::AssertionResult clockPast(const FILETIME& written)
{
    ULONGLONG deadline = GetTickCount64() + 5000;
    for (FILETIME now = {}; GetSystemTimeAsFileTime(&now), CompareFileTime(&now, &written) <= 0; Sleep(1))
        if (GetTickCount64() > deadline)
            return ::testing::AssertionFailure() << "the clock did not pass a key's last write";
    return ::testing::AssertionSuccess();
}

// Until the clock has passed the last write of ROOT\KEY.
inline ::testing::AssertionResult clockPast(HKEY root, const std::wstring& key)
{
    ::testing::AssertionResult passed = clockPast(keyTime(root, key));
    if (!passed)
        passed << " (" << utf8(key) << ")";
    return passed;
}

} // namespace kh_test
