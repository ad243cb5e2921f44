// Stand-in for the device console: "status", "enable" and "disable" of one
// hardware id over a small device table beside the program,
// devcon.devices.txt, one "<hardware id>=running|disabled|stopped" line per
// device (ids compared without case), or devcon.answer.txt, the text that
// "status" prints as it stands. Writes its answers to standard output
// in the device console's words and records every call.
#include "ToolRecord.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace {

struct Row {
    std::string id;
    std::string state;
};

std::vector<Row> readTable(const std::wstring& path)
{
    std::vector<Row> rows;
    for (const std::string& l : toolrecord::lines(toolrecord::readFile(path))) {
        size_t eq = l.rfind('=');
        if (eq != std::string::npos)
            rows.push_back({l.substr(0, eq), l.substr(eq + 1)});
    }
    return rows;
}

bool writeTable(const std::wstring& path, const std::vector<Row>& rows)
{
    std::string text;
    for (const Row& r : rows)
        text += r.id + "=" + r.state + "\r\n";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    return ok && put == text.size();
}

} // namespace

int wmain()
{
    toolrecord::Tool tool(L"devcon");
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string verb = argc > 1 ? toolrecord::toUtf8(argv[1]) : std::string();
    std::string id = argc > 2 ? toolrecord::toUtf8(argv[2]) : std::string();
    LocalFree(argv);

    std::wstring tablePath = tool.file(L".devices.txt");
    std::vector<Row> rows = readTable(tablePath);
    Row* row = nullptr;
    for (Row& r : rows)
        if (lstrcmpiA(r.id.c_str(), id.c_str()) == 0)
            row = &r;

    int code = 0;
    // devcon.answer.txt, when present, is the whole answer to "status".
    std::wstring answerPath = tool.file(L".answer.txt");
    if (verb == "status" && GetFileAttributesW(answerPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::string answer = toolrecord::readFile(answerPath);
        fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY); // the bytes as they stand
        fwrite(answer.data(), 1, answer.size(), stdout);
    } else if (verb == "status") {
        if (!row) {
            printf("No matching devices found.\n");
        } else {
            printf("%s\n    Name: Simulated touch device\n", row->id.c_str());
            if (row->state == "running")
                printf("    Driver is running.\n");
            else if (row->state == "disabled")
                printf("    Device is disabled.\n");
            else
                printf("    Device is currently stopped.\n");
            printf("1 matching device(s) found.\n");
        }
    } else if (verb == "enable" || verb == "disable") {
        bool on = verb == "enable";
        if (row) {
            row->state = on ? "running" : "disabled";
            code = writeTable(tablePath, rows) ? 0 : 1;
            printf("%s: %s\n1 device(s) %s.\n", row->id.c_str(), on ? "Enabled" : "Disabled",
                   on ? "are enabled" : "disabled");
        } else {
            printf("No devices were %s, either because the devices were not found,\n"
                   "or because the devices could not be %s.\n",
                   on ? "enabled" : "disabled", on ? "enabled" : "disabled");
            code = 1;
        }
    } else {
        printf("devcon.exe failed.\n");
        code = 1;
    }
    fflush(stdout);
    tool.record({{"verb", verb}, {"id", id}, {"exit", std::to_string(code)}});
    tool.holdIfAsked();
    return code;
}
