// Stand-in for the display tool. "/Power on" and "/Power off" switch the
// simulated display (kept as "power" in Sightbox.state.txt); "/GetOrientation"
// ends with the orientation that Sightbox.settings.txt gives ("orientation=90",
// default 0). Any other parameter ends with 1. Every call is recorded.
#include "ToolRecord.h"

#include <cstdlib>

int wmain()
{
    toolrecord::Tool tool(L"Sightbox");
    std::wstring params = toolrecord::Tool::parameters();
    int code = 1;
    if (params == L"/Power on" || params == L"/Power off") {
        std::string state = params == L"/Power on" ? "power=on\r\n" : "power=off\r\n";
        HANDLE h = CreateFileW(tool.file(L".state.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            WriteFile(h, state.data(), static_cast<DWORD>(state.size()), &put, nullptr);
            CloseHandle(h);
        }
        code = 0;
    } else if (params == L"/GetOrientation") {
        code = atoi(tool.settings()["orientation"].c_str());
    }
    tool.record({{"exit", std::to_string(code)}});
    tool.holdIfAsked();
    return code;
}
