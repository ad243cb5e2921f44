// Which Windows runs (11 24H2 or later?) and whether the help files stand
// beside the program.
#pragma once

#include <string>

bool gIsOSGreaterOrEqual24H2();
bool gGetOSVersionFromLCUVer(std::wstring& out);
bool gGetOSVersionFromVersionNumbers(std::wstring& out);

// The WMI step of the version query. Wine reports the version of the
// Windows it imitates there, so tests replace it (null puts it back).
using OSVersionQuery = bool (*)(std::wstring& out);
void setWmiOSVersionQueryForTest(OSVersionQuery query);

class QMVersionUtil {
public:
    // True when the help is not available beside the program.
    static bool isGenericVersion();
    // The same for a given program folder (no trailing backslash).
    static bool isGenericVersionIn(const std::wstring& programFolder);
};
