/*
 * Shows the switched input and its new state from g_controlMode and g_stateOn, placed near the top
 * right of the screen, and closes itself through TIMER_CLOSE after CLOSE_AFTER_MS. A second start
 * of the program posts WM_UPDATE_TOUCH_STATE to this box; onUpdateTouchState stores the new values
 * in the same globals, redraws through updateStateDisplay and starts the countdown again.
 * windowProc hands each message it does not fully handle to wl::Dialog.
 */
#include "CGlintpaneDlg.h"

#include "GlintpaneState.h"
#include "resource.h"

#include <string>

namespace {
// The only timer this box sets; onTimer ignores any other id.
const UINT_PTR TIMER_CLOSE = 1;
const UINT CLOSE_AFTER_MS = 3000;

HICON loadIcon(UINT id)
{
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}
} // namespace

CGlintpaneDlg::CGlintpaneDlg()
    : wl::Dialog(IDD_GLINTPANE_DIALOG), m_hIcon(loadIcon(IDR_MAINFRAME)), m_iconStatic(nullptr),
      m_textStatic(nullptr), m_hIconOn(loadIcon(IDI_TOUCH_ON)), m_hIconOff(loadIcon(IDI_TOUCH_OFF))
{
}

// WM_TIMER and an unhandled WM_SYSCOMMAND or WM_PAINT go on to wl::Dialog after the local handler;
// WM_UPDATE_TOUCH_STATE and WM_QUERYDRAGICON are answered here alone.
LRESULT CGlintpaneDlg::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a system command value, so they are masked off
        // before comparing with the About entry.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            onSysCommand(wParam);
            return 0;
        }
        break;
    case WM_PAINT:
        // onPaint draws only while the box is minimised; otherwise the dialog's own painting runs.
        if (onPaint())
            return 0;
        break;
    case WM_QUERYDRAGICON:
        // The cursor shown while a minimised box is dragged is the main icon.
        return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_TIMER:
        onTimer(wParam);
        break;
    case WM_UPDATE_TOUCH_STATE:
        return onUpdateTouchState(wParam, lParam);
    default:
        break;
    }
    return wl::Dialog::windowProc(msg, wParam, lParam);
}

bool CGlintpaneDlg::onInitDialog()
{
    wchar_t about[128] = {};
    HMENU sysMenu = GetSystemMenu(m_hwnd, FALSE);
    if (sysMenu != nullptr && LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
        AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sysMenu, MF_STRING, IDM_ABOUTBOX, about);
    }
    SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // No caption is shown: the title is how a second start finds this box.
    SetWindowTextW(m_hwnd, GLINTPANE_WINDOW_TITLE);
    LONG_PTR ex = GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE);
    // Dropping WS_EX_APPWINDOW and adding WS_EX_TOOLWINDOW keeps the box off the taskbar.
    SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);

    m_iconStatic = GetDlgItem(m_hwnd, IDC_STATIC_ICON);
    m_textStatic = GetDlgItem(m_hwnd, IDC_STATIC_TEXT);
    // 96 stays as the resolution if no device context is got.
    int dpi = 96;
    {
        wl::WindowDc dc(m_hwnd);
        if (dc.get() != nullptr)
            dpi = GetDeviceCaps(dc.get(), LOGPIXELSY);
    }
    // 110 tenths of a point give 11 pt: at 96 dpi MulDiv(110, 96, 720) is 15, so the font asks for
    // a character height of 15 pixels.
    m_textFont.reset(CreateFontW(-MulDiv(110, dpi, 720), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
    if (m_textFont && m_textStatic != nullptr)
        SendMessageW(m_textStatic, WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.get()), TRUE);

    updateStateDisplay();

    // x from the screen's left edge with the work area's width, y from the
    // screen's top: the box's place on the device, kept as it is.
    RECT client = {}, work = {};
    GetClientRect(m_hwnd, &client);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int width = client.right - client.left, height = client.bottom - client.top;
    // The work area's width stands in for its right edge, so the box's right edge lies 50 pixels
    // short of it: with a 1920-wide work area and a 300-wide client the box goes to x 1570.
    MoveWindow(m_hwnd, (work.right - work.left) - width - 50, 20, width, height, TRUE);

    setTimer(TIMER_CLOSE, CLOSE_AFTER_MS);
    return true;
}

void CGlintpaneDlg::onSysCommand(WPARAM)
{
    wl::Dialog about(IDD_ABOUTBOX);
    about.doModal(m_hwnd);
}

bool CGlintpaneDlg::onPaint()
{
    // Returning false lets windowProc pass the message on to wl::Dialog.
    if (!IsIconic(m_hwnd))
        return false;
    wl::PaintDc dc(m_hwnd);
    RECT rect;
    GetClientRect(m_hwnd, &rect);
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // Adding 1 before halving rounds the offset up: a 33-pixel client and a 32-pixel icon give 1.
    DrawIcon(dc.get(), (rect.right - rect.left - cx + 1) / 2, (rect.bottom - rect.top - cy + 1) / 2, m_hIcon);
    return true;
}

void CGlintpaneDlg::onTimer(UINT_PTR id)
{
    if (id != TIMER_CLOSE)
        return;
    // The timer is killed before the box ends, so no WM_TIMER arrives for a closed box; onOK and
    // onCancel do the same.
    killTimer(TIMER_CLOSE);
    endDialog(IDCANCEL);
}

void CGlintpaneDlg::onOK()
{
    killTimer(TIMER_CLOSE);
    endDialog(IDOK);
}

void CGlintpaneDlg::onCancel()
{
    killTimer(TIMER_CLOSE);
    endDialog(IDCANCEL);
}

LRESULT CGlintpaneDlg::onUpdateTouchState(WPARAM wParam, LPARAM lParam)
{
    // Killing and setting the timer again gives the new state its full three seconds from this
    // message.
    killTimer(TIMER_CLOSE);
    g_controlMode = static_cast<int>(wParam);
    g_stateOn = lParam != 0;
    updateStateDisplay();
    setTimer(TIMER_CLOSE, CLOSE_AFTER_MS);
    return 0;
}

void CGlintpaneDlg::updateStateDisplay()
{
    const wchar_t* prefix = nullptr;
    // Any other mode, 0 included, leaves the icon and text as they are.
    if (g_controlMode == 1)
        prefix = L"Touch: ";
    else if (g_controlMode == 2)
        prefix = L"Touch and Pen: ";
    else
        return;
    SendMessageW(m_iconStatic, STM_SETICON, reinterpret_cast<WPARAM>(g_stateOn ? m_hIconOn : m_hIconOff), 0);
    std::wstring text = std::wstring(prefix) + (g_stateOn ? L"ON" : L"OFF");
    SetWindowTextW(m_textStatic, text.c_str());
}
