// Stand-in for the help viewer: records how it was started and which help
// page stood beside it, then ends (or stays while its settings say hang=1).
#include "ToolRecord.h"

int wmain()
{
    toolrecord::Tool tool(L"Pagelark");
    std::wstring self = tool.file(L".exe");
    std::wstring page = self.substr(0, self.find_last_of(L'\\')) + L"\\Help.html";
    tool.record({{"page", kh_test::fileExists(page) ? "Help.html" : ""}});
    tool.holdIfAsked();
    return 0;
}
