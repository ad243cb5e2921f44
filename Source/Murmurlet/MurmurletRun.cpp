/*
 * Runs the message-box launcher in two steps. In "system" mode it waits for a console session,
 * finds Murmurlet.exe beside itself and starts it as the console user with "normal" and the same
 * caption, text and type, re-quoted. In "normal" mode that copy shows the box. Narrow arguments
 * are split here and widened in the ANSI code page for the copy's command line. Failures are
 * written to gEventLog and end with exit codes 1 to 4.
 */
#include "MurmurletRun.h"

#include "EventLog.h"
#include "HvnProcess.h"

#include <cstdlib>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

std::vector<std::string> splitCommandLine(const char* commandLine)
{
    std::vector<std::string> tokens;
    if (commandLine == nullptr)
        return tokens;
    const char* p = commandLine;
    for (;;) {
        while (isBlank(*p))
            ++p;
        if (*p == '\0')
            break;
        std::string token;
        bool quoted = false;
        // Outside quotes a blank ends the token; inside quotes blanks are kept. Example: a\\"b c"
        // gives the one token a\b c.
        while (*p != '\0' && (quoted || !isBlank(*p))) {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            // 2n backslashes before a quote give n backslashes and toggle quoting; 2n+1 give n
            // backslashes and a literal quote.
            if (*p == '"') {
                token.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1)
                    token.push_back('"');
                else
                    quoted = !quoted;
                ++p;
            } else {
                // Backslashes not followed by a quote stay as they are, and the blank or end that
                // stopped them is left for the loops above.
                token.append(backslashes, '\\');
                if (*p != '\0' && (quoted || !isBlank(*p)))
                    token.push_back(*p++);
            }
        }
        // The token is pushed even when empty, so "" yields an empty token.
        tokens.push_back(token);
    }
    return tokens;
}

std::wstring buildCopyCommandLine(const std::wstring& caption, const std::wstring& text, const std::wstring& type)
{
    return quoteArgument(L"normal") + L" " + quoteArgument(caption) + L" " + quoteArgument(text) + L" " +
           quoteArgument(type);
}

bool getMurmurletExeFilePath(std::wstring& path)
{
    wchar_t module[MURMURLET_PATH_CAPACITY] = {};
    DWORD n = GetModuleFileNameW(nullptr, module, MURMURLET_PATH_CAPACITY);
    // A result equal to the capacity means the name was cut.
    if (n == 0 || n >= MURMURLET_PATH_CAPACITY) {
        gEventLog.print(L"getMurmurletExeFilePath GetModuleFileName fail GetLastError:%d", (int)GetLastError());
        return false;
    }
    std::wstring full(module, n);
    size_t cut = full.find_last_of(L'\\');
    // With no backslash, the result becomes "\Murmurlet.exe" on the current drive.
    if (cut == std::wstring::npos)
        cut = 0;
    full = full.substr(0, cut) + L"\\Murmurlet.exe";
    if (full.size() >= MURMURLET_PATH_CAPACITY) {
        gEventLog.print(L"getMurmurletExeFilePath GetModuleFileName fail GetLastError:%d", ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    path = full;
    return true;
}

std::wstring ansiToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The first call sizes the result and the second converts; any failure gives an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}

int murmurletMain(const std::vector<std::string>& args)
{
    if (args.size() < 4) {
        gEventLog.print(L"main fail argc:%d < 4, return 1", (int)args.size());
        return 1;
    }
    const std::string& mode = args[0];
    if (mode == "normal") {
        // A type that is not a number counts as 0: an OK box without an icon.
        UINT type = (UINT)std::strtoul(args[3].c_str(), nullptr, 10);
        MessageBoxA(nullptr, args[2].c_str(), args[1].c_str(), type);
        return 0;
    }
    // Any other mode exits 0 without a log entry.
    if (mode != "system")
        return 0;

    bool haveSession = false;
    // Up to ten tries, one second apart; a session found on the third try costs two sleeps.
    for (int i = 0; i < 10 && !haveSession; ++i) {
        haveSession = gSessionCalls.activeConsoleSessionId() != 0xFFFFFFFF;
        if (!haveSession)
            gSessionCalls.sleep(1000);
    }
    if (!haveSession) {
        gEventLog.print(L"main WTSGetActiveConsoleSessionId fail GetLastError:%d, return 2", (int)GetLastError());
        return 2;
    }

    std::wstring path;
    if (!getMurmurletExeFilePath(path)) {
        gEventLog.print(L"main getMurmurletExeFilePath fail return 3");
        return 3;
    }

    std::wstring command = buildCopyCommandLine(ansiToWide(args[1]), ansiToWide(args[2]), ansiToWide(args[3]));
    // A command of MURMURLET_COMMAND_CAPACITY characters or more is never started and is reported
    // as exit 4, like a failed start.
    bool started = command.size() < MURMURLET_COMMAND_CAPACITY &&
                   HvnProcess::createAsCurrentUserOnDefaultDesktop(path, command);
    if (!started) {
        gEventLog.print(L"main HvnProcess::createAsCurrentUserOnDefaultDesktop fail szMurmurletFilePath:%ls, return 4",
                        path.c_str());
        gEventLog.print(L"main HvnProcess::createAsCurrentUserOnDefaultDesktop fail command:%ls, return 4",
                        command.c_str());
        return 4;
    }
    return 0;
}
