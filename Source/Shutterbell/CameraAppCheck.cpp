/*
 * Reports the first executable in the candidate list that some running process has, checking the
 * names in list order through the process helper and logging the outcome. An empty string means
 * none of them runs.
 */
#include "CameraAppCheck.h"

#include "CHVLog.h"
#include "HvnProccess.h"

// The Windows Camera application wins when both run.
CameraAppCheck::CameraAppCheck() : m_candidates{L"WindowsCamera.exe", L"Snapwick.exe"} {}

std::wstring CameraAppCheck::whoRunning() const
{
    for (const std::wstring& name : m_candidates) {
        if (HvnProccess::findProcessByName(name.c_str())) {
            gLog.log(L"CameraAppCheck::whoRunning, found out cameraAppProcessName:%ls", name.c_str());
            return name;
        }
    }
    gLog.log(L"CameraAppCheck::whoRunning, do not found camera app running");
    return std::wstring();
}
