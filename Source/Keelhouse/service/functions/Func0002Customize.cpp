#include "Func0002Customize.h"

#include "CHVLog.h"
#include "HvnProccess.h"
#include "SystemStartPolicy.h"

namespace {

const size_t kCommandChars = 1024;

// The tool reads \" and \\ inside a value; a raw quote would end the value
// early and let the rest of the text pose as further fields.
std::wstring escapeValue(const std::wstring& value)
{
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        if (c == L'"' || c == L'\\')
            out.push_back(L'\\');
        out.push_back(c);
    }
    return out;
}

} // namespace

Func0002Customize::~Func0002Customize() = default;

bool Func0002Customize::buildTailorboxCommand(const std::wstring& appPath, const std::wstring& appParameter,
                                              std::wstring& command)
{
    command = L"\"apppath\":\"" + escapeValue(appPath) + L"\",\"appparameter\":\"" + escapeValue(appParameter) +
              L"\"";
    // A cut line would hand the tool a different program or parameter.
    return command.size() < kCommandChars;
}

bool Func0002Customize::executeOnNormal()
{
    gLog.log(L"Func0002Customize::executeOnNormal enter AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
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
    if (m_tailorboxToolPath.empty())
        m_tailorboxToolPath = SystemStartPolicy::serviceFolder() + L"\\Tailorbox.exe";
    gLog.log(L"Func0002Customize::runTailorboxTool m_tailorboxToolPath=%s", m_tailorboxToolPath.c_str());
    std::wstring command;
    if (!buildTailorboxCommand(AppPath, m_appParameter, command)) {
        gLog.log(L"Func0002Customize::runTailorboxTool command too long, %d characters",
                 static_cast<int>(command.size()));
        return false;
    }
    gLog.log(L"Func0002Customize::runTailorboxTool command=%s", command.c_str());
    if (!runAsCurrentUserOnDefaultDesktop(m_tailorboxToolPath, command, true, false)) {
        gLog.log(L"Func0002Customize::runTailorboxTool runAsCurrentUserOnDefaultDesktop fail");
        return false;
    }
    return true;
}
