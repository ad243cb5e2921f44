// Does what the configuration program does after it wrote the registry: sets
// "fresh" (take over the button assignments) or "setting" (copy the settings).
// Exit code 0 when the event was set, 1 when the service does not listen, 2 on bad use.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const wchar_t* name = nullptr;
    if (wcscmp(argv[1], L"fresh") == 0)
        name = L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___";
    else if (wcscmp(argv[1], L"setting") == 0)
        name = L"Global\\CTW_Event_Update_Setting___";
    else
        return 2;
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr)
        return 1;
    BOOL set = SetEvent(event);
    CloseHandle(event);
    return set ? 0 : 1;
}
