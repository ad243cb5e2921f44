/*
 * Runs the display tool Sightbox.exe from the service's folder as the system account. The
 * constructor builds the tool's path. runTool checks the argument's length and lets only three
 * fixed arguments through, then calls startTool, which has SystemStartPolicy::ownTool build the
 * command and runs HvnProccess::createAsSystemOnDesktop through runUntilStopped so that a stop
 * ends the wait. power and getOrientation are thin wrappers over runTool, and m_weType chooses the
 * desktops used.
 */
#include "SightboxToolHelper.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "OwnProgramPath.h"
#include "QMRecords.h"
#include "StoppableWait.h"
#include "SystemStartPolicy.h"

#include <memory>

namespace {

// runTool refuses a parameter of this length or more, so at most 1023 characters pass.
const size_t PARAMETER_CAPACITY = 1024;

// One hidden, waited-for start of the tool as the system account on DESKTOP.
bool startTool(const std::wstring& toolPath, const std::wstring& parameter, DWORD desktop, DWORD* exitCode,
               HANDLE stopEvent)
{
    SystemCommand command;
    if (!SystemStartPolicy::ownTool(toolPath, parameter, &command))
        return false;
    // The exit code lives in a shared DWORD that the lambda keeps alive, because runUntilStopped
    // may give up while its thread still runs; that thread then writes here, never to the caller's
    // stack. The command is captured by value for the same reason.
    auto code = std::make_shared<DWORD>(0);
    bool ok = runUntilStopped(
        [command, desktop, code]() {
            return HvnProccess::createAsSystemOnDesktop(command, desktop, false, true, code.get());
        },
        stopEvent, toolPath.c_str());
    // The exit code is passed on only on success; after a refusal or a wait that was given up, the
    // caller's variable is left untouched.
    if (ok && exitCode)
        *exitCode = *code;
    return ok;
}

} // namespace

// m_weType starts as WT_NORMAL until the owner sets it.
SightboxToolHelper::SightboxToolHelper() : m_weType(WT_NORMAL)
{
    // When the folder cannot be read, m_toolPath stays empty and every runTool call fails.
    const std::wstring folder = ownProgramFolder(L"SightboxToolHelper::SightboxToolHelper");
    if (!folder.empty())
        m_toolPath = folder + L"\\Sightbox.exe";
}

bool SightboxToolHelper::runTool(const std::wstring& parameter, DWORD* exitCode, HANDLE stopEvent)
{
    if (m_toolPath.empty()) {
        gLog.log(L"SightboxToolHelper::runTool fail m_toolPath.empty=true");
        return false;
    }
    if (parameter.size() >= PARAMETER_CAPACITY) {
        gLog.log(L"SightboxToolHelper::runTool fail, parameter too long, length:%d", static_cast<int>(parameter.size()));
        return false;
    }
    gLog.log(L"SightboxToolHelper::runTool para:%s m_weType:%d", parameter.c_str(), static_cast<int>(m_weType));
    // The tool runs as the system account: only the arguments the service uses.
    if (parameter != L"/Power on" && parameter != L"/Power off" && parameter != L"/GetOrientation") {
        SystemStartPolicy::refuse(m_toolPath, L"not one of the display tool's arguments");
        return false;
    }
    // Power off runs once: on the logon desktop for WT_WINLOGON, otherwise on the default desktop.
    if (parameter == L"/Power off") {
        gLog.log(L"SightboxToolHelper::runTool power off run tool");
        return startTool(m_toolPath, parameter, m_weType == WT_WINLOGON ? SD_WINLOGON : SD_DEFAULT, exitCode,
                         stopEvent);
    }
    gLog.log(L"SightboxToolHelper::runTool power on run tool");
    // Every argument other than "/Power off" reaches here, "/GetOrientation" included. With
    // WT_WINLOGON the tool first runs on the logon desktop and a failure is only logged; the run
    // on the default desktop always follows, and its result and exit code are the ones returned.
    if (m_weType == WT_WINLOGON && !startTool(m_toolPath, parameter, SD_WINLOGON, exitCode, stopEvent))
        gLog.log(L"SightboxToolHelper::runTool power on WT_WINLOGON HvnProccess::createAsSystemOnDesktop SD_WINLOGON "
                 L"fail");
    bool ok = startTool(m_toolPath, parameter, SD_DEFAULT, exitCode, stopEvent);
    if (!ok)
        gLog.log(L"SightboxToolHelper::runTool power on WT_NORMAL HvnProccess::createAsSystemOnDesktop SD_DEFAULT fail");
    return ok;
}

bool SightboxToolHelper::power(bool on, HANDLE stopEvent)
{
    // No exit code is wanted, so null goes to runTool.
    return runTool(on ? L"/Power on" : L"/Power off", nullptr, stopEvent);
}

int SightboxToolHelper::getOrientation(HANDLE stopEvent)
{
    DWORD exitCode = 0;
    if (!runTool(L"/GetOrientation", &exitCode, stopEvent)) {
        gLog.log(L"SightboxToolHelper::getOrientation, runTool fail");
        return -1;
    }
    gLog.log(L"SightboxToolHelper::getOrientation success exitCode=%d", static_cast<int>(exitCode));
    // The exit code is returned as the tool gave it.
    return static_cast<int>(exitCode);
}
