// The modal loops a thread runs (dialogs, message boxes, the system's file
// dialog), counted where they are opened, each with the way to cancel it.
// A program that must end while the user has one open cancels them all,
// innermost first, and ends once they have returned into their callers.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace wl {

// Registers one modal loop of the calling thread while it lives. The
// loop's window is the first top-level dialog window the thread creates
// after the registration, unless setWindow names it first.
class ModalLoop {
public:
    // CANCEL ends the loop as its Cancel would; without it the loop's window
    // is ended with IDCANCEL.
    explicit ModalLoop(std::function<void()> cancel = nullptr);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    void setWindow(HWND window);
    HWND window() const;

private:
    size_t m_index;
};

// How many modal loops the calling thread has open.
size_t openModalLoops();
// The window of the calling thread's innermost open modal loop past the
// first KEEP ones, or null.
HWND innermostModalWindow(size_t keep = 0);
// The window of the calling thread's outermost open modal loop past the
// first KEEP ones, or null.
HWND outermostModalWindow(size_t keep = 0);
// Cancels the calling thread's loops past the first KEEP ones, innermost
// first, and closes an open menu; how many were asked to end. Each loop
// returns into the code that opened it once control comes back to it.
size_t cancelModalLoops(size_t keep);
// The calling thread's open loops past the first KEEP ones, one line each:
// the window's class, caption and, for a message box, its text.
std::vector<std::wstring> describeModalLoops(size_t keep);

// MessageBoxW as a counted modal loop; a cancelled box answers IDCANCEL.
int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

} // namespace wl
