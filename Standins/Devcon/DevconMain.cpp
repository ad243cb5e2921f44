// Stand-in for the device console: "status", "enable" and "disable" of the
// present devices that carry one hardware id, over the device table beside
// the program (devcon.devices.txt, see DevconTable.h), or devcon.answer.txt,
// the text that "status" prints as it stands. Writes its answers to standard
// output in the device console's words and records every call.
#include "DevconTable.h"
#include "ToolRecord.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

int wmain()
{
    toolrecord::Tool tool(L"devcon");
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string verb = argc > 1 ? toolrecord::toUtf8(argv[1]) : std::string();
    std::string id = argc > 2 ? toolrecord::toUtf8(argv[2]) : std::string();
    int extra = argc > 3 ? argc - 3 : 0;
    LocalFree(argv);

    std::wstring tablePath = tool.file(L".devices.txt");
    std::vector<devcontable::Device> devices = devcontable::parse(devcontable::readFile(tablePath));
    std::vector<size_t> matches;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].hasId(id) && devcontable::isPresent(devices, devices[i]))
            matches.push_back(i);

    int code = 0;
    // devcon.answer.txt, when present, is the whole answer to "status".
    std::wstring answerPath = tool.file(L".answer.txt");
    if (verb == "status" && GetFileAttributesW(answerPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::string answer = toolrecord::readFile(answerPath);
        fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY); // the bytes as they stand
        fwrite(answer.data(), 1, answer.size(), stdout);
    } else if (verb == "status") {
        if (matches.empty()) {
            printf("No matching devices found.\n");
        } else {
            for (size_t i : matches) {
                const devcontable::Device& d = devices[i];
                printf("%s\n    Name: %s\n", d.ids[0].c_str(), d.attribute("desc", "Simulated touch device").c_str());
                if (d.state == "running")
                    printf("    Driver is running.\n");
                else if (d.state == "disabled")
                    printf("    Device is disabled.\n");
                else
                    printf("    Device is currently stopped.\n");
            }
            printf("%d matching device(s) found.\n", static_cast<int>(matches.size()));
        }
    } else if (verb == "enable" || verb == "disable") {
        bool on = verb == "enable";
        if (!matches.empty()) {
            // Switched on the table as it stands under the lock.
            std::vector<std::string> switched;
            bool written = devcontable::update(tablePath, [&](const std::string& text) {
                std::vector<devcontable::Device> now = devcontable::parse(text);
                switched.clear();
                for (devcontable::Device& d : now) {
                    if (d.hasId(id) && devcontable::isPresent(now, d)) {
                        d.state = on ? "running" : "disabled";
                        switched.push_back(d.ids[0]);
                    }
                }
                return devcontable::format(now);
            });
            for (const std::string& first : switched)
                printf("%s: %s\n", first.c_str(), on ? "Enabled" : "Disabled");
            code = written && !switched.empty() ? 0 : 1;
            printf("%d device(s) %s.\n", static_cast<int>(switched.size()), on ? "are enabled" : "disabled");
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
    tool.record({{"verb", verb}, {"id", id}, {"extra", std::to_string(extra)}, {"exit", std::to_string(code)}});
    tool.holdIfAsked();
    return code;
}
