/*
 * Puts all touch calls behind one TouchPort: the installed port when set, otherwise the system
 * port. readTouch reads a WM_TOUCH's contacts through that port and closes the input handle only
 * after a successful read. TouchInjector installs itself as the port, keeps the contacts it sends
 * in a member and marks the message with a token in lParam, so its own read returns them for that
 * message alone.
 */
#include "WlTouch.h"

namespace wl {

namespace {

RegisterTouchFn gRegisterTouch = nullptr;

class SystemTouchPort : public TouchPort {
public:
    bool registerWindow(HWND hwnd, ULONG flags) override
    {
        // The test hook replaces only this call; unregistering and reading stay on the system
        // functions.
        RegisterTouchFn fn = gRegisterTouch ? gRegisterTouch : &RegisterTouchWindow;
        if (fn(hwnd, flags))
            return true;
        // A system without touch input (Wine among them): nothing to register,
        // and the window still works with the mouse.
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
    }
    bool unregisterWindow(HWND hwnd) override { return UnregisterTouchWindow(hwnd) != FALSE; }
    bool read(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out) override
    {
        // The low word of wParam is the number of contacts.
        UINT count = LOWORD(wParam);
        out.clear();
        if (count == 0)
            return false;
        std::vector<TOUCHINPUT> inputs(count);
        if (!GetTouchInputInfo(reinterpret_cast<HTOUCHINPUT>(lParam), count, inputs.data(), sizeof(TOUCHINPUT)))
            return false;
        for (const TOUCHINPUT& t : inputs) {
            TouchContact c;
            c.id = t.dwID;
            // Touch positions come in hundredths of a pixel.
            c.screen.x = t.x / 100;
            // Integer division drops the fraction: 12345 becomes 123.
            c.screen.y = t.y / 100;
            c.primary = (t.dwFlags & TOUCHEVENTF_PRIMARY) != 0;
            // Flags are checked in the order down, move, up; a contact with none of them stays
            // Other.
            if (t.dwFlags & TOUCHEVENTF_DOWN)
                c.phase = TouchContact::Down;
            else if (t.dwFlags & TOUCHEVENTF_MOVE)
                c.phase = TouchContact::Move;
            else if (t.dwFlags & TOUCHEVENTF_UP)
                c.phase = TouchContact::Up;
            out.push_back(c);
        }
        return true;
    }
    void close(LPARAM lParam) override { CloseTouchInputHandle(reinterpret_cast<HTOUCHINPUT>(lParam)); }
};

SystemTouchPort gSystemPort;
// Null means the system port is in use.
TouchPort* gPort = nullptr;

} // namespace

TouchPort& touchPort()
{
    return gPort ? *gPort : gSystemPort;
}

void setTouchPort(TouchPort* port)
{
    gPort = port;
}

bool registerTouchWindow(HWND hwnd, ULONG flags)
{
    return touchPort().registerWindow(hwnd, flags);
}

bool unregisterTouchWindow(HWND hwnd)
{
    return touchPort().unregisterWindow(hwnd);
}

bool readTouch(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out)
{
    TouchPort& port = touchPort();
    // A failed read leaves the handle open for the default processing.
    if (!port.read(wParam, lParam, out))
        return false;
    port.close(lParam);
    return true;
}

void setRegisterTouchWindowForTest(RegisterTouchFn fn)
{
    gRegisterTouch = fn;
}

LRESULT TouchInjector::send(HWND hwnd, const std::vector<TouchContact>& contacts)
{
    // Stored before sending, because SendMessageW calls the window's handler at once, and that
    // handler reads them back through read.
    m_pending = contacts;
    // A fresh token per message, so a stale handle is never read as this one.
    ++m_token;
    // lParam is the token, not a real touch input handle.
    return SendMessageW(hwnd, WM_TOUCH, MAKEWPARAM(static_cast<WORD>(contacts.size()), 0), m_token);
}

LRESULT TouchInjector::send(HWND hwnd, TouchContact::Phase phase, int clientX, int clientY)
{
    TouchContact c;
    c.id = 1;
    c.phase = phase;
    c.primary = true;
    c.screen.x = clientX;
    c.screen.y = clientY;
    // Converted to screen coordinates, as a real contact's position is.
    ClientToScreen(hwnd, &c.screen);
    return send(hwnd, std::vector<TouchContact>{c});
}

bool TouchInjector::read(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out)
{
    // Refuses a message whose token or contact count differs from the last send, and an empty
    // send.
    if (lParam != m_token || LOWORD(wParam) != m_pending.size() || m_pending.empty())
        return false;
    out = m_pending;
    return true;
}

void TouchInjector::close(LPARAM)
{
    // Counted so a test can check that each message read was also closed.
    ++m_closed;
}

} // namespace wl
