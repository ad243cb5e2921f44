#include "MurmurletHelper.h"

#include "CommandLineQuote.h"
#include "OwnProgramPath.h"
#include "SystemStartPolicy.h"

#include <string>
#include <vector>

#include "CHVLog.h"

#include <cwchar>

namespace {

wchar_t gMurmurletPath[MAX_PATH + 32];

} // namespace

void MurmurletHelper::setProgramPathForTest(const wchar_t* path)
{
    _snwprintf(gMurmurletPath, MAX_PATH + 31, L"%ls", path ? path : L"");
}

void MurmurletHelper::pop(const wchar_t* text)
{
    if (gMurmurletPath[0] == L'\0') {
        const std::wstring folder = ownProgramFolder(L"MurmurletHelper::pop");
        if (folder.empty())
            return;
        _snwprintf(gMurmurletPath, MAX_PATH + 31, L"%ls\\Murmurlet.exe", folder.c_str());
    }
    // Quoted and escaped: a function name may hold quotes or end in a
    // backslash, and the launcher must still see exactly four tokens.
    std::wstring line = L"\"system\" \"Keelhouse\" " + quoteArgument(text ? text : L"") + L" \"" +
                        std::to_wstring(MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL) + L"\"";
    if (line.size() >= 4096) {
        gLog.log(L"MurmurletHelper::pop command line too long");
        return;
    }
    // It runs with the service's token: only a program no user can change.
    if (!SystemStartPolicy::serviceStartSafe(gMurmurletPath))
        return;
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    if (!createProcess(gMurmurletPath, commandLine.data()))
        gLog.log(L"MurmurletHelper::pop createProcess fail");
}

bool MurmurletHelper::createProcess(const wchar_t* application, wchar_t* commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        gLog.log(L"MurmurletHelper::createProcess CreateProcess fail GetLastError:%d", GetLastError());
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    gLog.log(L"MurmurletHelper::createProcess result:%d", 1);
    return true;
}
