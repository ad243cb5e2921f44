/*
 * Runs a dialog template modally and turns the dialog manager's calls into virtual handlers on a
 * Dialog object. doModal passes the object's pointer through DialogBoxParamW, and staticDialogProc
 * picks it up at WM_INITDIALOG, attaches it and routes every later message through windowProc.
 * Each answer goes back the way its message needs: returned directly, stored in DWLP_MSGRESULT, or
 * FALSE when defaultProc ran and the dialog manager should process the message itself.
 */
#include "WlDialog.h"

#include "WlModal.h"

namespace wl {

namespace {

// Messages whose answer a dialog procedure returns itself instead of
// through DWLP_MSGRESULT.
bool returnsDirectly(UINT msg)
{
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORMSGBOX:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

} // namespace

Dialog::Dialog(UINT templateId) : m_templateId(templateId), m_unhandled(false) {}

INT_PTR Dialog::doModal(HWND parent)
{
    // Registered before the dialog window exists, so the thread's window-creation hook can tie
    // this loop to the dialog it is about to create.
    ModalLoop loop;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), parent,
                           &Dialog::staticDialogProc, reinterpret_cast<LPARAM>(this));
}

void Dialog::endDialog(INT_PTR result)
{
    if (m_hwnd)
        EndDialog(m_hwnd, result);
}

LRESULT Dialog::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return onInitDialog() ? TRUE : FALSE;
    case WM_COMMAND:
        // A zero lParam is a menu or accelerator command; a command from a control counts only
        // when it is a button click.
        if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDOK) {
                onOK();
                return 0;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                onCancel();
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return Window::windowProc(msg, wParam, lParam);
}

LRESULT Dialog::defaultProc(UINT, WPARAM, LPARAM)
{
    m_unhandled = true;
    return 0;
}

INT_PTR CALLBACK Dialog::staticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Dialog* self = static_cast<Dialog*>(fromHandle(hwnd));
    // Messages that arrive before WM_INITDIALOG find no object yet and are answered FALSE.
    if (!self && msg == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        if (self)
            self->attach(hwnd);
    }
    if (!self)
        return FALSE;
    // A handler may send messages to its own dialog: each dispatch keeps its own "handled" answer.
    bool outer = self->m_unhandled;
    self->m_unhandled = false;
    LRESULT r = self->windowProc(msg, wParam, lParam);
    bool unhandled = self->m_unhandled;
    self->m_unhandled = outer;
    // Nothing touches self after onFinalMessage.
    if (msg == WM_NCDESTROY) {
        self->detach();
        self->onFinalMessage();
        return FALSE;
    }
    // Returned as is: TRUE lets the system give the default control the focus.
    if (msg == WM_INITDIALOG)
        return static_cast<INT_PTR>(r);
    if (unhandled)
        return FALSE;
    if (returnsDirectly(msg))
        return static_cast<INT_PTR>(r);
    // Any other handled message keeps its answer in DWLP_MSGRESULT, and TRUE tells the dialog
    // manager it was handled.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, r);
    return TRUE;
}

} // namespace wl
