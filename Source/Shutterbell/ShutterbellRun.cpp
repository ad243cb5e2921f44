/*
 * Runs the camera trigger once. It opens the log, asks a controller which camera application runs,
 * and triggers that application if one was found. It returns 1 only when the trigger reported
 * success.
 */
#include "ShutterbellRun.h"

#include "CHVLog.h"
#include "ControllerImpl.h"

#include <memory>
#include <new>

int shutterbellMain()
{
    if (GetModuleHandleW(nullptr) == nullptr)
        return 1;
    gLog.init(LOG_FOLDER_APPDATA, L"Shutterbell.log", nullptr, LOG_CAP_DEBUG);

    // The nothrow form yields null instead of throwing when allocation fails. That case is logged
    // and returns 0.
    std::unique_ptr<Controller> controller(new (std::nothrow) ControllerImpl());
    if (!controller) {
        gLog.log(L"main fail, NULL == controller and return 0");
        return 0;
    }
    std::wstring name = controller->getRunningCameraAppProcessName();
    gLog.log(L"main, get RunningCameraAppProcessName: %ls", name.c_str());
    int result = 0;
    if (name.empty()) {
        gLog.log(L"main fail, getRunningCameraAppProcessName is empty");
    } else {
        result = controller->trigger(name) ? 1 : 0;
        if (result == 0)
            gLog.log(L"main, controller->trigger fail");
    }
    // The controller is destroyed before the closing log line, so "main return" is the last entry
    // written.
    controller.reset();
    gLog.log(L"main return %d", result);
    return result;
}
