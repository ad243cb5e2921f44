/*
 * Sends Ctrl+Alt+Del through HvnApi_Send_AltCtrlDel_KBEvent the same way on both layers. The
 * program and parameter are not used, and only the call's result decides success.
 */
#include "Func000aSecurity.h"

#include "CHVLog.h"
#include "HvnApi64.h"

Func000aSecurity::~Func000aSecurity() = default;

bool Func000aSecurity::executeOnNormal()
{
    gLog.log(L"Func000aSecurity::executeOnNormal m_hvnApiHelper.Send_AltCtrlDel_KBEvent");
    // A failed call is logged and returned as false.
    if (!HvnApi_Send_AltCtrlDel_KBEvent()) {
        gLog.log(L"Func000aSecurity::executeOnNormal m_hvnApiHelper.Send_AltCtrlDel_KBEvent fail");
        return false;
    }
    return true;
}

bool Func000aSecurity::executeOnWinlogon()
{
    gLog.log(L"Func000aSecurity::executeOnWinlogon m_hvnApiHelper.Send_AltCtrlDel_KBEvent");
    if (!HvnApi_Send_AltCtrlDel_KBEvent()) {
        gLog.log(L"Func000aSecurity::executeOnWinlogon m_hvnApiHelper.Send_AltCtrlDel_KBEvent fail");
        return false;
    }
    return true;
}
