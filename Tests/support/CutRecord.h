// A button record's key as a write cut off part way leaves it: the key made
// anew, holding only some of the record's values.
#pragma once

#include "QMRecords.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kh_test {

// The four values of a record, in the order the store writes them.
inline std::vector<std::wstring> allRecordValues()
{
    return {L"Name", L"FunctionCode", L"AppPath", L"AppParameter"};
}

// KEY under ROOT made anew with only the values of F that NAMES lists.
inline bool writeRecordValues(HKEY root, const std::wstring& key, const FuncData& f,
                              const std::vector<std::wstring>& names)
{
    RegDeleteTreeW(root, key.c_str());
    RegDeleteKeyW(root, key.c_str());
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const std::wstring& name : names) {
        if (name == L"FunctionCode") {
            ok = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&f.FunctionCode),
                                sizeof f.FunctionCode) == ERROR_SUCCESS &&
                 ok;
            continue;
        }
        const std::wstring& text = name == L"Name" ? f.Name : name == L"AppPath" ? f.AppPath : f.AppParameter;
        ok = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
             ok;
    }
    RegCloseKey(h);
    return ok;
}

} // namespace kh_test
