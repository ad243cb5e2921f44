#include "CGlintpaneDlg.h"

#include "GlintpaneState.h"
#include "resource.h"

#include <string>

namespace {
const UINT_PTR TIMER_CLOSE = 1;
const UINT CLOSE_AFTER_MS = 3000;

INT_PTR CALLBACK aboutProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}
} // namespace

CGlintpaneDlg::CGlintpaneDlg()
    : m_hWnd(nullptr), m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_iconStatic(nullptr), m_textStatic(nullptr),
      m_hIconOn(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TOUCH_ON))),
      m_hIconOff(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TOUCH_OFF))), m_textFont(nullptr)
{
}

CGlintpaneDlg::~CGlintpaneDlg()
{
    // Icons from LoadIcon are shared and never destroyed.
    if (m_textFont != nullptr)
        DeleteObject(m_textFont);
}

INT_PTR CGlintpaneDlg::DoModal()
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_GLINTPANE_DIALOG), nullptr, dialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CGlintpaneDlg::dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    CGlintpaneDlg* self = reinterpret_cast<CGlintpaneDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CGlintpaneDlg*>(lp);
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }
    if (self == nullptr)
        return FALSE;
    switch (msg) {
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == IDM_ABOUTBOX) {
            self->OnSysCommand(wp);
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        return self->OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(self->m_hIcon);
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            self->OnBnClickedOk();
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            self->OnBnClickedCancel();
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        self->OnTimer(wp);
        return FALSE;
    case WM_UPDATE_TOUCH_STATE:
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, self->OnUpdateTouchState(wp, lp));
        return TRUE;
    }
    return FALSE;
}

BOOL CGlintpaneDlg::OnInitDialog()
{
    wchar_t about[128] = {};
    HMENU sysMenu = GetSystemMenu(m_hWnd, FALSE);
    if (sysMenu != nullptr && LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
        AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sysMenu, MF_STRING, IDM_ABOUTBOX, about);
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // No caption is shown: the title is how a second start finds this box.
    SetWindowTextW(m_hWnd, GLINTPANE_WINDOW_TITLE);
    LONG_PTR ex = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);

    m_iconStatic = GetDlgItem(m_hWnd, IDC_STATIC_ICON);
    m_textStatic = GetDlgItem(m_hWnd, IDC_STATIC_TEXT);
    HDC dc = GetDC(m_hWnd);
    int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr)
        ReleaseDC(m_hWnd, dc);
    m_textFont = CreateFontW(-MulDiv(110, dpi, 720), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    if (m_textFont != nullptr && m_textStatic != nullptr)
        SendMessageW(m_textStatic, WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont), TRUE);

    updateStateDisplay();

    // x from the screen's left edge with the work area's width, y from the
    // screen's top: the box's place on the device, kept as it is.
    RECT client = {}, work = {};
    GetClientRect(m_hWnd, &client);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int width = client.right - client.left, height = client.bottom - client.top;
    MoveWindow(m_hWnd, (work.right - work.left) - width - 50, 20, width, height, TRUE);

    SetTimer(m_hWnd, TIMER_CLOSE, CLOSE_AFTER_MS, nullptr);
    return TRUE;
}

void CGlintpaneDlg::OnSysCommand(WPARAM)
{
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_hWnd, aboutProc, 0);
}

bool CGlintpaneDlg::OnPaint()
{
    if (!IsIconic(m_hWnd))
        return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (rect.right - rect.left - cx + 1) / 2, (rect.bottom - rect.top - cy + 1) / 2, m_hIcon);
    EndPaint(m_hWnd, &ps);
    return true;
}

void CGlintpaneDlg::OnTimer(UINT_PTR id)
{
    if (id != TIMER_CLOSE)
        return;
    KillTimer(m_hWnd, TIMER_CLOSE);
    EndDialog(m_hWnd, IDCANCEL);
}

void CGlintpaneDlg::OnBnClickedOk()
{
    KillTimer(m_hWnd, TIMER_CLOSE);
    EndDialog(m_hWnd, IDOK);
}

void CGlintpaneDlg::OnBnClickedCancel()
{
    KillTimer(m_hWnd, TIMER_CLOSE);
    EndDialog(m_hWnd, IDCANCEL);
}

LRESULT CGlintpaneDlg::OnUpdateTouchState(WPARAM wp, LPARAM lp)
{
    KillTimer(m_hWnd, TIMER_CLOSE);
    g_controlMode = static_cast<int>(wp);
    g_stateOn = lp != 0;
    updateStateDisplay();
    SetTimer(m_hWnd, TIMER_CLOSE, CLOSE_AFTER_MS, nullptr);
    return 0;
}

void CGlintpaneDlg::updateStateDisplay()
{
    const wchar_t* prefix = nullptr;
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
