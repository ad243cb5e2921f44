#include "CHVLog.h"
#include "CWorkEnvironment.h"
#include "Device.h"
#include "FuncMgr.h"
#include "GloabInit.h"

void btnEventCallBack(DWORD btnEventIndex, DWORD btnEvent, void*)
{
    Device* device = gDevice;
    if (device == nullptr || gFuncMgr == nullptr)
        return;
    Button* button = device->onBtnEvent(btnEventIndex, btnEvent);
    if (button == nullptr)
        return;

    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    DWORD weType = we.getWorkEnvironmentType();

    FuncData record = device->copyCurrentFuncData(button, weType == 1 ? WT_WINLOGON : WT_NORMAL);
    gLog.log(weType == 1 ? L"btnEventCallBack winlogon func Name:%s FunctionCode=%04x AppPath:%s AppParameter:%s"
                         : L"btnEventCallBack noraml func Name:%s FunctionCode=%04x AppPath:%s AppParameter:%s",
             record.Name.c_str(), record.FunctionCode, record.AppPath.c_str(), record.AppParameter.c_str());

    // An Fn button always runs the Fn function itself.
    if (record.FunctionCode != 0x03 && we.getFnEnableFlag(weType)) {
        record = device->copyCurrentFuncData(button, WT_FN);
        gLog.log(L"btnEventCallBack weType=%d fn func Name:%s FunctionCode=%04x AppPath:%s AppParameter:%s", weType,
                 record.Name.c_str(), record.FunctionCode, record.AppPath.c_str(), record.AppParameter.c_str());
    }
    gFuncMgr->onBtnEvent(record, weType, btnEvent);
}
