/*
 * Maps a process name to a new camera application object. Letters are folded to lower case before
 * the comparison, and the caller owns whatever is returned.
 */
#include "CameraAppFactory.h"

#include "CHVLog.h"
#include "CameraAppHVSnapwick.h"
#include "CameraAppMSCamera.h"

CameraApp* CameraAppFactory::create(const std::wstring& name)
{
    std::wstring folded = name;
    // Only ASCII A to Z are folded, so "WindowsCamera.EXE" becomes "windowscamera.exe" and
    // matches. Other characters stay as they are.
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    if (folded == L"windowscamera.exe")
        return new CameraAppMSCamera();
    if (folded == L"snapwick.exe")
        return new CameraAppHVSnapwick();
    gLog.log(L"CameraAppFactory::create fail, name[%ls] error", folded.c_str());
    return nullptr;
}
