#include "Func0010WindowsKey.h"

#include "CHVLog.h"
#include "StartedProgram.h"

Func0010WindowsKey::~Func0010WindowsKey() = default;

bool Func0010WindowsKey::executeOnNormal()
{
    gLog.log(L"Func0010WindowsKey::executeOnNormal enter, AppPath=%s AppParameter=%s", AppPath.c_str(),
             m_appParameter.c_str());
    if (AppPath.empty())
        return true;
    return startProgramAndWait(*this, StartAs::SystemOnDefault, L"Func0010WindowsKey::executeOnNormal");
}
