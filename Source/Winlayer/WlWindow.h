// Window base: one C++ object per HWND, a virtual window procedure, and the
// notifications a parent gets about its children handed back to the child.
#pragma once

#include <windows.h>

namespace wl {

// A reflected notification reaches the child as REFLECT_BASE + the message.
const UINT REFLECT_BASE = WM_USER + 0x1C00;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window with the layer's own class "WlWindow" (or CLASS_NAME
    // when given; register it first with registerClass). A class that is not
    // ours (a system control) is subclassed: true only when this object is
    // attached to the new window.
    bool create(DWORD exStyle, const wchar_t* title, DWORD style, int x, int y, int width, int height, HWND parent,
                UINT_PTR menuOrId, const wchar_t* className = nullptr);
    // Owners call this while the derived object still exists, so that its
    // own WM_DESTROY handling runs; the base destructor is only a safety net.
    void destroy();

    // Attaches this object to an existing window through the common-controls
    // subclass chain; unsubclass (or WM_NCDESTROY) takes it off again.
    bool subclass(HWND hwnd);
    void unsubclass();
    bool isSubclassed() const { return m_subclassed; }

    HWND hwnd() const { return m_hwnd; }
    bool setTimer(UINT_PTR id, UINT ms) { return SetTimer(m_hwnd, id, ms, nullptr) != 0; }
    bool killTimer(UINT_PTR id) { return KillTimer(m_hwnd, id) != FALSE; }

    // The object behind a window of ours, or null.
    static Window* fromHandle(HWND hwnd);
    static bool registerClass(const wchar_t* className, UINT classStyle, HBRUSH background);

    // The parent's side of reflection: hands MSG to the child it concerns.
    // True when that child is ours and handled it; RESULT is then its answer.
    static bool reflectToChild(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

protected:
    // Everything the window gets; call defaultProc for what is not handled.
    virtual LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // A notification about this window that its parent handed back
    // (REFLECT_BASE + WM_DRAWITEM, WM_CTLCOLOR*, WM_HSCROLL, WM_VSCROLL,
    // WM_COMMAND, WM_NOTIFY, WM_MEASUREITEM). False leaves it to the parent.
    virtual bool onReflected(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Called after WM_NCDESTROY, when the handle is gone.
    virtual void onFinalMessage() {}

    void attach(HWND hwnd);
    void detach();

    HWND m_hwnd;

private:
    static LRESULT CALLBACK staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR ref);
    bool m_subclassed;
    friend class Dialog;
};

} // namespace wl
