/*
 * Program start-up: a named mutex admits a single instance, the two logs and the executable folder
 * are set up, the program registers for restart and then polls for the service's ready event
 * before initializing common controls and GDI+ and running the main dialog modally. The opened
 * ready event stays in gServiceReadyEvent, where the dialog's timer later watches it. exitInstance
 * releases the WMI query singleton.
 */
#include "CTunewellApp.h"

#include "CCommunicateKeelhouse.h"
#include "CHVLog.h"
#include "CTunewellDlg.h"
#include "NamedObjectTrust.h"
#include "TunewellGlobals.h"
#include "WmiQueryUtil.h"

#include <commctrl.h>

CTunewellApp::CTunewellApp() : m_runOnceMutex(nullptr) {}

CTunewellApp::~CTunewellApp()
{
    // The handle is kept for the whole run, which keeps the named mutex alive so that later starts
    // see ERROR_ALREADY_EXISTS.
    if (m_runOnceMutex)
        CloseHandle(m_runOnceMutex);
}

bool CTunewellApp::waitForService()
{
    // A user's event under the name is no service: it is named once and the
    // wait goes on for the service's own.
    bool refusedOnce = false;
    // 121 attempts with a 1000 ms pause between them: 120 pauses, about two minutes, and no pause
    // after the last attempt.
    for (int attempt = 1; attempt <= SERVICE_WAIT_ATTEMPTS; ++attempt) {
        std::wstring refusal;
        gServiceReadyEvent = openServiceEvent(KEELHOUSE_READY_EVENT_NAME, SYNCHRONIZE, &refusal);
        if (gServiceReadyEvent) {
            gLog.log(L"CTunewellApp::InitInstance wait Keelhouse run success");
            return true;
        }
        if (!refusal.empty() && !refusedOnce) {
            logNamedObjectRefused(KEELHOUSE_READY_EVENT_NAME, refusal);
            refusedOnce = true;
        }
        gLog.log(L"CTunewellApp::InitInstance wait Keelhouse running...");
        if (attempt == SERVICE_WAIT_ATTEMPTS)
            break;
        Sleep(SERVICE_WAIT_PAUSE_MS);
    }
    gLog.log(L"CTunewellApp::InitInstance wait Keelhouse running time out and exit");
    return false;
}

bool registerForRestart()
{
    // Restart support only (no recovery): after an update or a crash the
    // restart manager starts the program again, with no arguments.
    HRESULT hr = RegisterApplicationRestart(L"", 0);
    if (FAILED(hr)) {
        gLog.log(L"CTunewellApp::InitInstance RegisterApplicationRestart fail, hr=0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

bool CTunewellApp::initInstance()
{
    // Created owned and released at once: only the mutex's existence matters. The error is read
    // right away, before another call can overwrite it; a second instance also gets a valid
    // handle, which the destructor closes.
    m_runOnceMutex = CreateMutexW(nullptr, TRUE, TUNEWELL_RUN_ONCE_MUTEX_NAME);
    DWORD err = GetLastError();
    if (m_runOnceMutex)
        ReleaseMutex(m_runOnceMutex);
    if (err == ERROR_ALREADY_EXISTS)
        return false;

    // The logs start only after the single-instance check, so a refused second start writes
    // nothing.
    gLog.init(LOG_FOLDER_APPDATA, L"Tunewell.log", nullptr, LOG_CAP_DEBUG);
    gErrorLog.init(LOG_FOLDER_APPDATA, L"Tunewell.err", nullptr, LOG_CAP_ERROR);
    setExeFolderPath();
    registerForRestart();
    // With no ready event the program ends without creating any window.
    if (!waitForService())
        return false;

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // A GDI+ start-up failure is only logged; the dialog still runs.
    if (!startGdiplus())
        gLog.log(L"CTunewellApp::InitInstance GdiplusStartup fail");

    CTunewellDlg dlg;
    // Blocks until exitDialog ends the dialog.
    dlg.doModal(nullptr);
    return false;
}

int CTunewellApp::exitInstance()
{
    WmiQueryUtil::getInstance().release();
    return 0;
}
