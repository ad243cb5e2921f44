/*
 * Message helpers shared by the screen's controls: paint messages go to the back-buffered routine,
 * and touch contacts go to onContacts.
 */
#include "HvnControl.h"

bool HvnControl::handlePaint(UINT msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    return handlePaintMessage(m_hwnd, msg, wParam, result);
}

bool HvnControl::onReflected(UINT msg, WPARAM, LPARAM lParam, LRESULT& result)
{
    // Any other reflected message, or a WM_DRAWITEM without its structure, is left to the caller.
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
    if (!wl::readTouch(wParam, lParam, contacts))
        return defaultProc(WM_TOUCH, wParam, lParam);
    onContacts(contacts);
    return 0;
}
