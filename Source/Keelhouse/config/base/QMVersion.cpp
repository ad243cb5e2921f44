/*
 * Decides whether the running Windows is at least 10.0.26100 and whether the help viewer and page
 * sit beside the program. The version text comes from WMI first, then the registry's LCUVer value,
 * then the registry's version numbers, and each step is tried only when the one before returns
 * false. The first three dot-separated parts are then compared against 10.0.26100. The help check
 * looks for three paths in turn under the program folder.
 */
#include "QMVersion.h"

#include "CHVLog.h"
#include "QMRecords.h"
#include "WmiQueryUtil.h"

#include <windows.h>

#include <cwchar>

namespace {

// Kept as the kernel path the product uses elsewhere; the hive part is dropped.
const wchar_t* const kCurrentVersionPath = L"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion";

// Null uses the real WMI query; a test sets a replacement through setWmiOSVersionQueryForTest.
OSVersionQuery gWmiQuery = nullptr;

// Returns a pointer into kCurrentVersionPath just past its third backslash, giving
// "Software\...\CurrentVersion" for opening under HKEY_LOCAL_MACHINE.
const wchar_t* currentVersionSubKey()
{
    const wchar_t* p = kCurrentVersionPath;
    // Skip "\Registry\Machine\".
    for (int seps = 0; *p && seps < 3; ++p)
        if (*p == L'\\')
            ++seps;
    return p;
}

// The real query returns true once the WQL query runs. OUT then holds the Version string of the
// last object that had one.
bool wmiVersion(std::wstring& out)
{
    if (gWmiQuery)
        return gWmiQuery(out);
    WmiQueryUtil& wmi = WmiQueryUtil::getInstance();
    return wmi.queryStringValue(L"SELECT * FROM Win32_OperatingSystem", L"Version", out);
}

// Leading decimal digits; none give 0.
unsigned leadingNumber(const std::wstring& text)
{
    // Stops at the first non-digit, so "26100abc" gives 26100 and "" gives 0.
    unsigned v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        v = v * 10 + static_cast<unsigned>(c - L'0');
    }
    return v;
}

bool fileExists(const std::wstring& path)
{
    // GetFileAttributesW also succeeds for folders, so this one helper tests both the help folder
    // and the files in it.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void setWmiOSVersionQueryForTest(OSVersionQuery query)
{
    gWmiQuery = query;
}

bool gGetOSVersionFromLCUVer(std::wstring& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, currentVersionSubKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        gLog.log(L"gGetOSVersionFromLCUVer RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    wchar_t buf[256] = {};
    // One wide character is held back in the zeroed buffer, so the text stays terminated even when
    // the stored value has no terminator.
    DWORD size = sizeof buf - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, L"LCUVer", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    // wcsnlen stops at the first terminator within the returned size, so a stored trailing null is
    // not copied into OUT.
    out.assign(buf, wcsnlen(buf, size / sizeof(wchar_t)));
    return true;
}

// Builds "major.minor.build" and appends ".UBR" when that value exists. For example, 10, 0,
// "26100" and a UBR of 1234 give "10.0.26100.1234".
bool gGetOSVersionFromVersionNumbers(std::wstring& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, currentVersionSubKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        gLog.log(L"gGetOSVersionFromVersionNumbers RegOpenKeyEx fail, GetLastError:%d", GetLastError());
        return false;
    }
    DWORD major = 0, minor = 0, ubr = 0, size = sizeof(DWORD);
    wchar_t build[128] = {};
    DWORD buildSize = sizeof build - sizeof(wchar_t);
    bool ok = RegQueryValueExW(key, L"CurrentMajorVersionNumber", nullptr, nullptr, reinterpret_cast<BYTE*>(&major),
                               &size) == ERROR_SUCCESS;
    size = sizeof(DWORD);
    ok = ok && RegQueryValueExW(key, L"CurrentMinorVersionNumber", nullptr, nullptr, reinterpret_cast<BYTE*>(&minor),
                                &size) == ERROR_SUCCESS;
    ok = ok && RegQueryValueExW(key, L"CurrentBuildNumber", nullptr, nullptr, reinterpret_cast<BYTE*>(build),
                                &buildSize) == ERROR_SUCCESS;
    if (!ok) {
        RegCloseKey(key);
        return false;
    }
    wchar_t text[200] = {};
    _snwprintf(text, 199, L"%u.%u.%s", major, minor, build);
    out = text;
    size = sizeof(DWORD);
    // UBR is optional: without it the text ends at the build number and the result is still true.
    if (RegQueryValueExW(key, L"UBR", nullptr, nullptr, reinterpret_cast<BYTE*>(&ubr), &size) == ERROR_SUCCESS)
        out += L"." + std::to_wstring(ubr);
    RegCloseKey(key);
    return true;
}

// The version is read again on each call; only the WMI connection is made once.
bool gIsOSGreaterOrEqual24H2()
{
    static bool initialised = false;
    if (!initialised) {
        // Set before init runs, so a failed connection is never retried. queryStringValue then
        // returns false and the registry steps are used.
        initialised = true;
        WmiQueryUtil::getInstance().init();
    }
    std::wstring version;
    if (!wmiVersion(version) && !gGetOSVersionFromLCUVer(version) && !gGetOSVersionFromVersionNumbers(version)) {
        gLog.log(L"gIsOSGreaterOrEqual24H2, get os version fail");
        return false;
    }
    gLog.log(L"gIsOSGreaterOrEqual24H2, os version:%s", version.c_str());
    std::vector<std::wstring> items = splitString(version, L'.');
    // Fewer than three parts, such as a bare "10", gives false.
    if (items.size() < 3) {
        gLog.log(L"gIsOSGreaterOrEqual24H2 fail, osVersionItems.size[%u] < 3", static_cast<unsigned>(items.size()));
        return false;
    }
    // Example: "10.0.26100.1234" gives 10, 0 and 26100, so the third test returns true.
    // "10.0.22631.4317" passes none of the tests and returns false.
    unsigned major = leadingNumber(items[0]), minor = leadingNumber(items[1]), build = leadingNumber(items[2]);
    if (major > 10) {
        gLog.log(L"gIsOSGreaterOrEqual24H2, majorVersionNumber > 10, return true");
        return true;
    }
    if (major == 10 && minor > 0) {
        gLog.log(L"gIsOSGreaterOrEqual24H2, 10 == majorVersionNumber and minorVersionNumber > 0, return true");
        return true;
    }
    if (major == 10 && minor == 0 && build >= 26100) {
        gLog.log(L"gIsOSGreaterOrEqual24H2, 10 == majorVersionNumber and 0 == minorVersionNumber and buildNumber >= "
                 L"26100, return true");
        return true;
    }
    gLog.log(L"gIsOSGreaterOrEqual24H2, return false");
    return false;
}

bool QMVersionUtil::isGenericVersion()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A failed or truncated module path (a length of 0 or MAX_PATH) gives false, the non-generic
    // answer.
    if (n == 0 || n >= MAX_PATH) {
        gLog.log(L"QMVersionUtil::isGenericVersion, GetModuleFileName fail, GetLastError:%u", GetLastError());
        return false;
    }
    std::wstring folder(path, n);
    size_t cut = folder.find_last_of(L'\\');
    // A path with no backslash gives an empty folder, so the checks then look under "\help".
    folder = cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
    return isGenericVersionIn(folder);
}

// Checks the help folder, then Pagelark.exe, then Help.html, and returns true at the first one
// that is missing. It returns false only when all three exist.
bool QMVersionUtil::isGenericVersionIn(const std::wstring& programFolder)
{
    std::wstring help = programFolder + L"\\help";
    gLog.log(L"QMVersionUtil::isGenericVersion, helpFolderPath:%s", help.c_str());
    if (!fileExists(help)) {
        gLog.log(L"QMVersionUtil::isGenericVersion, help folder do not exist, this is Generic Version");
        return true;
    }
    std::wstring viewer = help + L"\\Pagelark.exe";
    gLog.log(L"QMVersionUtil::isGenericVersion, pagelarkExeFilePath:%s", viewer.c_str());
    if (!fileExists(viewer)) {
        gLog.log(L"QMVersionUtil::isGenericVersion, Pagelark.exe do not exist, this is Generic Version");
        return true;
    }
    std::wstring page = help + L"\\Help.html";
    gLog.log(L"QMVersionUtil::isGenericVersion, helpHtmlFilePath:%s", page.c_str());
    if (!fileExists(page)) {
        gLog.log(L"QMVersionUtil::isGenericVersion, Help.html do not exist, this is Generic Version");
        return true;
    }
    gLog.log(L"QMVersionUtil::isGenericVersion, this is not Generic Version");
    return false;
}
