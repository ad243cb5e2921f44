/*
 * Holds the two globals that the box shows and the names by which a running box is found, and
 * fills the globals from the command line. parseCommandLine is run before anything else is shown;
 * the first instance reads the globals when its box starts, and a later one hands them over in a
 * message.
 */
#include "GlintpaneState.h"

#include <shellapi.h>

#include <string>

int g_controlMode = 0;
bool g_stateOn = false;

const wchar_t GLINTPANE_MUTEX_NAME[] = L"__Glintpane_Only_Run_Once___";
const wchar_t GLINTPANE_WINDOW_TITLE[] = L"__Title_Halvorn_Glintpane__";

namespace {
// Only A to Z are folded, so switches match in any ASCII case; other characters stay as they are.
std::wstring folded(const wchar_t* text)
{
    std::wstring s(text);
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}
} // namespace

bool parseCommandLine(const wchar_t* commandLine)
{
    if (commandLine == nullptr)
        return false;
    int count = 0;
    wchar_t** tokens = CommandLineToArgvW(commandLine, &count);
    if (tokens == nullptr)
        return false;
    if (count <= 0) {
        LocalFree(tokens);
        return false;
    }
    // Only the mode is reset, and a later switch overrides an earlier one: "/state on /controlmode
    // touch" gives mode 1, state on and true, while "/controlmode pen /state off" leaves mode 0
    // and returns false.
    g_controlMode = 0;
    bool stateSeen = false;
    // A value token is not consumed: it is examined as a switch in its turn.
    for (int i = 0; i < count; ++i) {
        std::wstring token = folded(tokens[i]);
        if (token == L"/controlmode" && i + 1 < count) {
            std::wstring value = folded(tokens[i + 1]);
            if (value == L"touch")
                g_controlMode = 1;
            else if (value == L"touchandpen")
                g_controlMode = 2;
        } else if (token == L"/state" && i + 1 < count) {
            std::wstring value = folded(tokens[i + 1]);
            if (value == L"on") {
                g_stateOn = true;
                stateSeen = true;
            } else if (value == L"off") {
                g_stateOn = false;
                stateSeen = true;
            }
        }
    }
    LocalFree(tokens);
    return g_controlMode != 0 && stateSeen;
}
