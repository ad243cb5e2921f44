/*
 * Sets the Fn flag of the event's work environment only while the key is down: btnEvent 1 sets it,
 * and any other value clears it.
 */
#include "Func0003Fn.h"

#include "CHVLog.h"
#include "CWorkEnvironment.h"

Func0003Fn::Func0003Fn() = default;

Func0003Fn::~Func0003Fn() = default;

void Func0003Fn::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    bool press = btnEvent == 1;
    CWorkEnvironment::getInstance().setFnEnableFlag(eventWeType, press);
    if (press)
        gLog.log(L"Func0003Fn::onBtnEvent press, set weType=%d FnFlag=true", eventWeType);
    else
        gLog.log(L"Func0003Fn::onBtnEvent release, set weType=%d FnFlag=false", eventWeType);
}
