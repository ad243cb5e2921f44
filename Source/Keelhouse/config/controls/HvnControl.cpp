/*
 * Implements the routing shared by the controls. Paint messages and a reflected WM_DRAWITEM go to
 * the back-buffered painter, WM_TOUCH becomes contacts for onContacts, and every other message
 * reaches the window layer. The creation helpers log failures with the caller's format and
 * GetLastError.
 */
#include "HvnControl.h"

#include "CHVLog.h"

LRESULT HvnControl::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    // Paint messages are answered here before touch or default handling can see them.
    if (handlePaint(msg, wParam, lParam, r))
        return r;
    if (msg == WM_TOUCH)
        return handleTouch(wParam, lParam);
    return wl::Window::windowProc(msg, wParam, lParam);
}

bool HvnControl::handlePaint(UINT msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    return handlePaintMessage(m_hwnd, msg, wParam, result);
}

bool HvnControl::onReflected(UINT msg, WPARAM, LPARAM lParam, LRESULT& result)
{
    // Only a reflected WM_DRAWITEM that carries a DRAWITEMSTRUCT is painted; everything else is
    // left unhandled.
    if (msg != wl::REFLECT_BASE + WM_DRAWITEM || !lParam)
        return false;
    const DRAWITEMSTRUCT* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    paintBuffered(m_hwnd, dis->hDC, dis->rcItem);
    result = TRUE;
    return true;
}

LRESULT HvnControl::handleTouch(WPARAM wParam, LPARAM lParam)
{
    std::vector<wl::TouchContact> contacts;
    // When the contacts cannot be read, the message gets the default processing rather than an
    // answer of 0.
    if (!wl::readTouch(wParam, lParam, contacts))
        return defaultProc(WM_TOUCH, wParam, lParam);
    onContacts(contacts);
    return 0;
}

bool HvnControl::createTouchButton(DWORD style, const RECT& rect, HWND parent, UINT id, const wchar_t* createFail,
                                   const wchar_t* touchFail)
{
    if (!Window::create(0, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id,
                        L"Button")) {
        gLog.log(createFail, GetLastError());
        return false;
    }
    return registerForTouch(touchFail);
}

bool HvnControl::registerForTouch(const wchar_t* touchFail)
{
    if (wl::registerTouchWindow(m_hwnd, 0))
        return true;
    gLog.log(touchFail, GetLastError());
    return false;
}

LRESULT HvnControl::releaseThenNotify(bool click, const std::vector<hvn::ClickListener>& listeners, UINT msg,
                                      WPARAM wParam, LPARAM lParam)
{
    // The default processing runs first, so the listeners run only after the system part has
    // finished the release.
    LRESULT r = defaultProc(msg, wParam, lParam);
    if (click)
        hvn::notifyAll(listeners);
    return r;
}
