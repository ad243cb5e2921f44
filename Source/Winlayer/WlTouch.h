// Touch input at the contact level behind one port. The system port is the
// only code that calls the touch functions; Wine answers them with "not
// implemented", which the port takes as "no touch here" (registration then
// succeeds with nothing to register). Tests install an injector that feeds
// contacts through the same WM_TOUCH path the controls use.
#pragma once

#include <windows.h>

#include <vector>

namespace wl {

struct TouchContact {
    enum Phase { Down, Move, Up, Other };
    DWORD id = 0;
    POINT screen = {0, 0}; // whole pixels, screen coordinates
    Phase phase = Other;
    bool primary = false;
};

class TouchPort {
public:
    virtual ~TouchPort() = default;
    virtual bool registerWindow(HWND hwnd, ULONG flags) = 0;
    virtual bool unregisterWindow(HWND hwnd) = 0;
    // The contacts of one WM_TOUCH; false when they cannot be read.
    virtual bool read(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out) = 0;
    virtual void close(LPARAM lParam) = 0;
};

TouchPort& touchPort();
// Replaces the port (null puts the system's back).
void setTouchPort(TouchPort* port);

// True when the window gets touch input or the system has none; false is a
// real failure.
bool registerTouchWindow(HWND hwnd, ULONG flags = 0);
bool unregisterTouchWindow(HWND hwnd);

// Decodes one WM_TOUCH and closes its input handle. False when the contacts
// cannot be read: the message then belongs to the default processing.
bool readTouch(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out);

using RegisterTouchFn = BOOL(WINAPI*)(HWND, ULONG);
// Replaces only the system port's registration call (null puts it back).
void setRegisterTouchWindowForTest(RegisterTouchFn fn);

// A port for tests and demos: registration always succeeds and send()
// delivers a WM_TOUCH whose contacts are the given ones.
class TouchInjector : public TouchPort {
public:
    TouchInjector() { setTouchPort(this); }
    ~TouchInjector() override { setTouchPort(nullptr); }
    TouchInjector(const TouchInjector&) = delete;
    TouchInjector& operator=(const TouchInjector&) = delete;

    LRESULT send(HWND hwnd, const std::vector<TouchContact>& contacts);
    // One contact of id 1 at a client point of HWND.
    LRESULT send(HWND hwnd, TouchContact::Phase phase, int clientX, int clientY);
    int closed() const { return m_closed; }

    bool registerWindow(HWND, ULONG) override { return true; }
    bool unregisterWindow(HWND) override { return true; }
    bool read(WPARAM wParam, LPARAM lParam, std::vector<TouchContact>& out) override;
    void close(LPARAM lParam) override;

private:
    std::vector<TouchContact> m_pending;
    LPARAM m_token = 0;
    int m_closed = 0;
};

} // namespace wl
