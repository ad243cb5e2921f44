/*
 * Takes a picture in the Windows Camera application in three steps that must run in order. First,
 * the system cmd.exe starts the camera URI, and the code waits for it to exit. Second, the
 * foreground window, or one of its children, is polled until it belongs to WindowsCamera.exe. Only
 * then is a Space press and release injected. Each step logs and returns false on failure, so no
 * key is sent unless the camera was seen in front.
 */
#include "CameraAppMSCamera.h"

#include "CHVLog.h"
#include "HvnProccess.h"

namespace {

const wchar_t kCameraProcess[] = L"WindowsCamera.exe";

std::wstring systemInterpreter()
{
    wchar_t dir[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A failure returns 0, and a buffer that is too small returns the needed size, which is at
    // least MAX_PATH. Either case leaves the interpreter empty, and makeAppFront then refuses to
    // run.
    if (n == 0 || n >= MAX_PATH) {
        gLog.log(L"CameraAppMSCamera::CameraAppMSCamera GetSystemDirectory fail, GetLastError:%d", (int)GetLastError());
        return std::wstring();
    }
    return std::wstring(dir, n) + L"\\cmd.exe";
}

struct WindowSearch {
    bool found;
};
// pid starts at 0, so a window that has already gone matches nothing.
bool windowOfCamera(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid != 0 && HvnProccess::processHasName(pid, kCameraProcess);
}

BOOL CALLBACK childOfCamera(HWND hwnd, LPARAM param)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    search->found = windowOfCamera(hwnd);
    // Returning FALSE stops the enumeration at the first camera window, so found is true only when
    // a match was seen.
    return search->found ? FALSE : TRUE;
}

// A store application's frame belongs to its host process; the camera's own
// window is then a child of the frame.
bool cameraInFront()
{
    HWND front = GetForegroundWindow();
    if (front == nullptr)
        return false;
    if (windowOfCamera(front))
        return true;
    WindowSearch search = {false};
    EnumChildWindows(front, childOfCamera, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

CameraAppMSCamera::CameraAppMSCamera() : m_interpreter(systemInterpreter()) {}

CameraAppMSCamera::CameraAppMSCamera(const std::wstring& interpreterPath) : m_interpreter(interpreterPath) {}

bool CameraAppMSCamera::makeAppFront()
{
    if (m_interpreter.empty())
        return false;
    // By its full path: this may run as the system account.
    std::wstring cmd = L"\"" + m_interpreter + L"\" /C \"start microsoft.windows.camera:\"";
    DWORD code = 0;
    if (!HvnProccess::create(m_interpreter.c_str(), cmd.c_str(), &code))
        return false;
    // A non-zero exit code from cmd means the start command itself failed.
    if (code != 0) {
        gLog.log(L"CameraAppMSCamera::makeAppFront start camera fail, exit code:%d", (int)code);
        return false;
    }
    return true;
}

bool CameraAppMSCamera::waitForAppInFront()
{
    // The worst case is 500 ms plus 45 × 100 ms, about 5 s, spread over 46 foreground checks.
    Sleep(500);
    // The camera may take a few seconds to come up; never press the key
    // into another application.
    for (int i = 0; i < 45; ++i) {
        if (cameraInFront())
            return true;
        Sleep(100);
    }
    return cameraInFront();
}

bool CameraAppMSCamera::trigger()
{
    if (!makeAppFront()) {
        gLog.log(L"CameraAppMSCamera::trigger makeAppFront fail");
        return false;
    }
    if (!waitForAppInFront()) {
        gLog.log(L"CameraAppMSCamera::trigger camera window not in front, no key sent");
        return false;
    }
    // Both events start zeroed. The second copies the first and adds KEYEVENTF_KEYUP, so press and
    // release go out in one SendInput call.
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_SPACE;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // SendInput returns how many events it inserted. Anything below 2, for example when input to
    // that window is blocked, counts as failure.
    if (SendInput(2, keys, sizeof(INPUT)) != 2) {
        gLog.log(L"CameraAppMSCamera::trigger SendInput fail, GetLastError:%d", (int)GetLastError());
        return false;
    }
    gLog.log(L"CameraAppMSCamera::trigger success");
    return true;
}
