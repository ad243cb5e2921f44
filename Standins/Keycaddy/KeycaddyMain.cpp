// Stand-in for the on-screen-keyboard launcher: records how it was started.
#include "ToolRecord.h"

int wmain()
{
    toolrecord::Tool tool(L"Keycaddy");
    tool.record({});
    tool.holdIfAsked();
    return 0;
}
