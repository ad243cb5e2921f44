/*
 * Implements the controller by handing detection to CameraAppCheck and triggering to an object
 * built by CameraAppFactory. A unique_ptr deletes that object as soon as trigger returns.
 */
#include "ControllerImpl.h"

#include "CHVLog.h"
#include "CameraApp.h"
#include "CameraAppCheck.h"
#include "CameraAppFactory.h"

#include <memory>

std::wstring ControllerImpl::getRunningCameraAppProcessName()
{
    CameraAppCheck check;
    return check.whoRunning();
}

bool ControllerImpl::trigger(const std::wstring& cameraAppProcessName)
{
    // A name the factory does not know gives null, so nothing is triggered and the result is
    // false.
    std::unique_ptr<CameraApp> app(CameraAppFactory::create(cameraAppProcessName));
    if (!app) {
        gLog.log(L"ControllerImpl::trigger, bameraAppFactory.create fail, cameraAppProcessName:%ls",
                 cameraAppProcessName.c_str());
        return false;
    }
    bool ok = app->trigger();
    gLog.log(ok ? L"ControllerImpl::trigger, cameraApp->trigger success"
                : L"ControllerImpl::trigger, cameraApp->trigger fail");
    return ok;
}
