/*
 * Turns a button press or release into a run of the hot-key tool. onBtnEvent splits the
 * comma-separated parameter and passes its first five fields through getHotKeyToolParameter, which
 * lets only decimal numbers through. Fields 5 and 6 are flags for whether the tool acts on press
 * and on release. A sixth number, 0, 1 or 2, is appended as the mode, and executeHotKey picks the
 * winlogon or the normal desktop by the event's type. Any failure to start sets m_eventFailed.
 */
#include "Func000cHotKey.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"
#include "QMRecords.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

Func000cHotKey::~Func000cHotKey() = default;

DWORD Func000cHotKey::fieldNumber(const std::wstring& field)
{
    // The size limit keeps the 64-bit sum from overflowing, since ten digits stay below 10^10. For
    // example, "4294967296" passes this check but is past 0xFFFFFFFF at the end, so it gives 0. A
    // sign, a blank or an empty field gives 0 as well.
    if (field.empty() || field.size() > 10)
        return 0;
    unsigned long long value = 0;
    for (wchar_t c : field) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    return value > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(value);
}

std::wstring Func000cHotKey::getHotKeyToolParameter(const std::vector<std::wstring>& appParameters)
{
    // Fewer than five fields still send five zeros, so the tool always gets five numbers.
    if (appParameters.size() < 5) {
        gLog.log(L"Func000cHotKey::getHotKeyToolParameter fail, appParameters.size(%d) < 5",
                 static_cast<int>(appParameters.size()));
        return L"0,0,0,0,0";
    }
    std::wstring text;
    // Each field is rebuilt from its number, so bad text becomes 0 and leading zeros drop:
    // {"017","x","3","","5"} gives "17,0,3,0,5".
    for (size_t i = 0; i < 5; ++i) {
        if (i > 0)
            text += L",";
        text += std::to_wstring(fieldNumber(appParameters[i]));
    }
    return text;
}

void Func000cHotKey::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    gLog.log(L"Func000cHotKey::onBtnEvent weType=%d btnEvent=%d m_appParameter=%s", eventWeType, btnEvent,
             m_appParameter.c_str());
    std::vector<std::wstring> fields = splitString(m_appParameter, L',');
    // Without both flag fields, the tool acts on release only.
    bool down = false;
    bool up = true;
    if (fields.size() >= 7) {
        down = fieldNumber(fields[5]) != 0;
        up = fieldNumber(fields[6]) != 0;
    }
    std::wstring parameter = getHotKeyToolParameter(fields);
    // btnEvent 1 is the press and any other value is the release. An edge whose flag is 0 returns
    // without starting anything. If only one edge is enabled, it sends mode 2. If both are
    // enabled, the press sends 0 and the release sends 1. For example, flags down=1 and up=0 send
    // ",2" on press, and the release does nothing.
    if (btnEvent == 1) {
        if (!down)
            return;
        if (!up) {
            gLog.log(L"Func000cHotKey::onBtnEvent button down executeHotKey(dwon/up)");
            parameter += L",2";
        } else {
            gLog.log(L"Func000cHotKey::onBtnEvent button down executeHotKey(dwon)");
            parameter += L",0";
        }
    } else {
        if (!up)
            return;
        if (!down) {
            gLog.log(L"Func000cHotKey::onBtnEvent button Up executeHotKey(down/up)");
            parameter += L",2";
        } else {
            gLog.log(L"Func000cHotKey::onBtnEvent button Up executeHotKey(up)");
            parameter += L",1";
        }
    }
    executeHotKey(eventWeType, parameter);
}

void Func000cHotKey::executeHotKey(DWORD eventWeType, const std::wstring& hotKeyParameter)
{
    // weType 1 is the winlogon desktop; every other value goes to the normal desktop.
    if (eventWeType == 1)
        executeHotKeyOnWinlogon(hotKeyParameter);
    else
        executeHotKeyOnNormal(hotKeyParameter);
}

void Func000cHotKey::executeHotKeyOnNormal(const std::wstring& hotKeyParameter)
{
    gLog.log(L"Func000cHotKey::executeHotKeyOnNormal enter, AppPath=%s hotKeyParameter=%s", AppPath.c_str(),
             hotKeyParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func000cHotKey::executeHotKeyOnNormal fail, no program to start");
        m_eventFailed = true;
        return;
    }
    // The tool is the administrator's; the numbers are composed here.
    SystemCommand command;
    // The command is composed by SystemStartPolicy and run until it ends or the service-stopping
    // event fires. A false result from either step marks the event failed.
    if (!SystemStartPolicy::composed(FunctionCode, AppPath, hotKeyParameter, &command) ||
        !runUntilStopped([command] { return runAsSystemOnDefaultDesktop(command); }, serviceStoppingEvent(),
                         L"Func000cHotKey::executeHotKeyOnNormal")) {
        gLog.log(L"Func000cHotKey::executeHotKeyOnNormal runAsSystemOnDefaultDesktop fail, AppPath=%s "
                 L"hotKeyParameter=%s",
                 AppPath.c_str(), hotKeyParameter.c_str());
        m_eventFailed = true;
    }
}

void Func000cHotKey::executeHotKeyOnWinlogon(const std::wstring& hotKeyParameter)
{
    gLog.log(L"Func000cHotKey::executeHotKeyOnWinlogon enter, AppPath=%s hotKeyParameter=%s", AppPath.c_str(),
             hotKeyParameter.c_str());
    if (AppPath.empty()) {
        gLog.log(L"Func000cHotKey::executeHotKeyOnWinlogon fail, no program to start");
        m_eventFailed = true;
        return;
    }
    SystemCommand command;
    // These are the same steps as the normal path, but the start goes through the winlogon
    // launcher.
    if (!SystemStartPolicy::composed(FunctionCode, AppPath, hotKeyParameter, &command) ||
        !runUntilStopped([command] { return runAsSystemOnWinlogonDesktopByLauncher(command, false, true); },
                         serviceStoppingEvent(), L"Func000cHotKey::executeHotKeyOnWinlogon")) {
        gLog.log(L"Func000cHotKey::executeHotKeyOnWinlogon runAsSystemOnWinlogonDesktopByLauncher fail, AppPath=%s "
                 L"hotKeyParameter=%s",
                 AppPath.c_str(), hotKeyParameter.c_str());
        m_eventFailed = true;
    }
}
