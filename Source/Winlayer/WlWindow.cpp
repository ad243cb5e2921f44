/*
 * Binds one C++ object to each HWND through a window property, so fromHandle can find the object
 * from the handle. There are two ways in: windows of a class registered here run staticProc, which
 * attaches the object at WM_NCCREATE from the creation parameter, and any other window joins
 * through the common-controls subclass chain with the object as the reference data. Both paths
 * call the virtual windowProc. By default it first hands a parent's notification to the child
 * object it concerns, at REFLECT_BASE + msg, then falls back to defaultProc. At WM_NCDESTROY the
 * object detaches and then gets onFinalMessage.
 */
#include "WlWindow.h"

#include <commctrl.h>

namespace wl {

namespace {

const wchar_t* const kProp = L"wl.Window";
const wchar_t* const kDefaultClass = L"WlWindow";

// The child window a notification is about, or null.
HWND childOf(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // A menu item's drawing and measuring stay with the window that owns the
    // menu: its "item window" is a menu handle, and its id is no control's.
    case WM_DRAWITEM: {
        // Owner-drawn menu items carry ODT_MENU, so they yield null and are handled by the window
        // itself.
        const DRAWITEMSTRUCT* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        return dis && dis->CtlType != ODT_MENU ? dis->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
        const MEASUREITEMSTRUCT* mis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        // MEASUREITEMSTRUCT carries no window handle, so the control is looked up by the id in
        // wParam.
        return mis && mis->CtlType != ODT_MENU ? GetDlgItem(parent, static_cast<int>(wParam)) : nullptr;
    }
    case WM_NOTIFY:
        return lParam ? reinterpret_cast<NMHDR*>(lParam)->hwndFrom : nullptr;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // For these messages lParam is the control's handle. For a WM_COMMAND from a menu or
        // accelerator it is zero, which yields null.
        return reinterpret_cast<HWND>(lParam);
    default:
        return nullptr;
    }
}

} // namespace

Window::Window() : m_hwnd(nullptr), m_subclassed(false) {}

Window::~Window()
{
    destroy();
}

bool Window::registerClass(const wchar_t* className, UINT classStyle, HBRUSH background)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // An existing class is reused as it stands, even if it was registered with another style or
    // background.
    if (GetClassInfoExW(instance, className, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = &Window::staticProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    return RegisterClassExW(&wc) != 0;
}

bool Window::create(DWORD exStyle, const wchar_t* title, DWORD style, int x, int y, int width, int height, HWND parent,
                    UINT_PTR menuOrId, const wchar_t* className)
{
    if (m_hwnd)
        return false;
    if (!className) {
        className = kDefaultClass;
        if (!registerClass(className, CS_DBLCLKS, nullptr))
            return false;
    }
    HWND h = CreateWindowExW(exStyle, className, title ? title : L"", style, x, y, width, height, parent,
                             reinterpret_cast<HMENU>(menuOrId), GetModuleHandleW(nullptr), this);
    if (!h)
        return false;
    // Windows of our class already point at this object, because staticProc attached it during
    // WM_NCCREATE.
    if (fromHandle(h) == this)
        return true;
    // Not our class: the system's procedure runs it; we join through the chain.
    if (subclass(h))
        return true;
    // The error is saved across DestroyWindow, so the caller's GetLastError reports why
    // subclassing failed.
    DWORD err = GetLastError();
    DestroyWindow(h);
    SetLastError(err);
    return false;
}

bool Window::subclass(HWND hwnd)
{
    // Refuses when this object already has a window, or when the window already has an object,
    // which keeps the pairing one to one.
    if (m_hwnd || !hwnd || !IsWindow(hwnd) || fromHandle(hwnd))
        return false;
    attach(hwnd);
    if (!SetWindowSubclass(hwnd, &Window::subclassProc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this))) {
        detach();
        return false;
    }
    m_subclassed = true;
    return true;
}

void Window::unsubclass()
{
    // Only an attachment made by subclass is taken off here; a window of our own class stays
    // attached.
    if (!m_subclassed)
        return;
    RemoveWindowSubclass(m_hwnd, &Window::subclassProc, reinterpret_cast<UINT_PTR>(this));
    m_subclassed = false;
    detach();
}

void Window::destroy()
{
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    // When the window was destroyed, WM_NCDESTROY has already detached the object; detach is
    // repeated for a handle that died some other way.
    detach();
}

Window* Window::fromHandle(HWND hwnd)
{
    return hwnd ? static_cast<Window*>(GetPropW(hwnd, kProp)) : nullptr;
}

void Window::attach(HWND hwnd)
{
    m_hwnd = hwnd;
    SetPropW(hwnd, kProp, this);
}

void Window::detach()
{
    // The property is removed only while it still names this object.
    if (m_hwnd && IsWindow(m_hwnd) && GetPropW(m_hwnd, kProp) == this)
        RemovePropW(m_hwnd, kProp);
    m_hwnd = nullptr;
}

bool Window::reflectToChild(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    HWND child = childOf(parent, msg, wParam, lParam);
    // The child == parent check keeps a window from reflecting a message to itself.
    if (!child || child == parent)
        return false;
    Window* w = fromHandle(child);
    return w && w->onReflected(REFLECT_BASE + msg, wParam, lParam, result);
}

bool Window::onReflected(UINT, WPARAM, LPARAM, LRESULT&)
{
    return false;
}

LRESULT Window::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    if (reflectToChild(m_hwnd, msg, wParam, lParam, r))
        return r;
    return defaultProc(msg, wParam, lParam);
}

LRESULT Window::defaultProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_subclassed)
        return DefSubclassProc(m_hwnd, msg, wParam, lParam);
    return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Window::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref)
{
    Window* self = reinterpret_cast<Window*>(ref);
    LRESULT r = self->windowProc(msg, wParam, lParam);
    // WM_NCDESTROY is the last message, so the detaching runs after the derived windowProc has
    // seen it.
    if (msg == WM_NCDESTROY) {
        // The chain entry goes first: nothing may call into the object after this.
        RemoveWindowSubclass(hwnd, &Window::subclassProc, reinterpret_cast<UINT_PTR>(self));
        self->m_subclassed = false;
        self->detach();
        self->onFinalMessage();
    }
    return r;
}

LRESULT CALLBACK Window::staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window* self = fromHandle(hwnd);
    // Messages sent before WM_NCCREATE find no object and get the default procedure.
    if (!self && msg == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (self)
            self->attach(hwnd);
    }
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = self->windowProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        self->detach();
        // This runs last, with m_hwnd already null, and nothing in the procedure touches the
        // object afterwards.
        self->onFinalMessage();
    }
    return r;
}

} // namespace wl
