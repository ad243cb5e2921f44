/*
 * Starts the customization tool from the service's folder as the console user, passing it the
 * button's program and parameter on one command line built by CustomizeCommand. A release fails
 * when the program is empty, when the line does not fit or when the start fails.
 */
#include "Func0002Customize.h"

#include "CHVLog.h"
#include "CustomizeCommand.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

Func0002Customize::~Func0002Customize() = default;

bool Func0002Customize::buildTailorboxCommand(const std::wstring& appPath, const std::wstring& appParameter,
                                              std::wstring& command)
{
    // COMMAND is filled even when it will not fit, so the caller can log its length.
    command = CustomizeCommand::build(appPath, appParameter);
    // A cut line would hand the tool a different program or parameter; the
    // configuration program refuses what does not fit by the same measure.
    return CustomizeCommand::fits(appPath, appParameter);
}

bool Func0002Customize::executeOnNormal()
{
    gLog.log(L"Func0002Customize::executeOnNormal enter AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    // An empty program fails before the tool path is resolved or anything starts.
    bool ok = !AppPath.empty();
    if (ok)
        ok = runTailorboxTool();
    else
        gLog.log(L"Func0002Customize::executeOnNormal fail, no program to start");
    gLog.log(L"Func0002Customize::executeOnNormal leave");
    return ok;
}

bool Func0002Customize::runTailorboxTool()
{
    // The path is resolved on the first release and kept for the object's life.
    if (m_tailorboxToolPath.empty())
        m_tailorboxToolPath = SystemStartPolicy::serviceFolder() + L"\\Tailorbox.exe";
    gLog.log(L"Func0002Customize::runTailorboxTool m_tailorboxToolPath=%s", m_tailorboxToolPath.c_str());
    std::wstring command;
    if (!buildTailorboxCommand(AppPath, m_appParameter, command)) {
        gLog.log(L"Func0002Customize::runTailorboxTool command too long, %d characters, at most %d",
                 static_cast<int>(command.size()), static_cast<int>(CustomizeCommand::MAX_COMMAND));
        return false;
    }
    gLog.log(L"Func0002Customize::runTailorboxTool command=%s", command.c_str());
    if (!runAsCurrentUserOnDefaultDesktop(m_tailorboxToolPath, command, true, false)) {
        gLog.log(L"Func0002Customize::runTailorboxTool runAsCurrentUserOnDefaultDesktop fail");
        return false;
    }
    return true;
}
