#include "WlModal.h"

namespace wl {

namespace {

struct Entry {
    std::function<void()> cancel;
    HWND window;
    bool open;
};

// One list per thread: each thread's loops are its own.
struct Loops {
    std::vector<Entry> entries;
    HHOOK hook = nullptr;
};

thread_local Loops tLoops;

// The loop's window is created inside the call that runs it, where no
// caller code runs: the thread's window creation tells it.
LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        HWND created = reinterpret_cast<HWND>(wParam);
        auto* cs = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        if (cs && (cs->style & WS_CHILD) == 0) {
            wchar_t cls[16] = {};
            if (GetClassNameW(created, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0) {
                auto& e = tLoops.entries;
                if (!e.empty() && e.back().open && !e.back().window)
                    e.back().window = created;
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::wstring describe(HWND h)
{
    if (!h)
        return L"(a loop whose window was not seen)";
    wchar_t cls[64] = {}, title[128] = {}, text[256] = {};
    GetClassNameW(h, cls, 64);
    GetWindowTextW(h, title, 128);
    std::wstring line = std::wstring(cls) + L" \"" + title + L"\"";
    // A message box keeps its text in the static control 0xFFFF.
    if (GetDlgItemTextW(h, 0xFFFF, text, 256) > 0)
        line += std::wstring(L" says \"") + text + L"\"";
    return line;
}

} // namespace

ModalLoop::ModalLoop(std::function<void()> cancel) : m_index(tLoops.entries.size())
{
    tLoops.entries.push_back(Entry{std::move(cancel), nullptr, true});
    if (!tLoops.hook)
        tLoops.hook = SetWindowsHookExW(WH_CBT, &onCbt, nullptr, GetCurrentThreadId());
}

ModalLoop::~ModalLoop()
{
    // Loops end innermost first; a cancelled outer one may be marked first.
    tLoops.entries[m_index].open = false;
    while (!tLoops.entries.empty() && !tLoops.entries.back().open)
        tLoops.entries.pop_back();
    if (tLoops.entries.empty() && tLoops.hook) {
        UnhookWindowsHookEx(tLoops.hook);
        tLoops.hook = nullptr;
    }
}

void ModalLoop::setWindow(HWND window)
{
    tLoops.entries[m_index].window = window;
}

HWND ModalLoop::window() const
{
    return tLoops.entries[m_index].window;
}

size_t openModalLoops()
{
    size_t n = 0;
    for (const Entry& e : tLoops.entries)
        n += e.open ? 1 : 0;
    return n;
}

HWND innermostModalWindow(size_t keep)
{
    for (size_t i = tLoops.entries.size(); i > keep; --i) {
        const Entry& e = tLoops.entries[i - 1];
        if (e.open && e.window && IsWindow(e.window))
            return e.window;
    }
    return nullptr;
}

HWND outermostModalWindow(size_t keep)
{
    for (size_t i = keep; i < tLoops.entries.size(); ++i) {
        const Entry& e = tLoops.entries[i];
        if (e.open && e.window && IsWindow(e.window))
            return e.window;
    }
    return nullptr;
}

size_t cancelModalLoops(size_t keep)
{
    // A menu runs a loop of its own that no dialog sees.
    EndMenu();
    size_t asked = 0;
    // By index: a cancel may run code that opens or closes loops.
    for (size_t i = tLoops.entries.size(); i > keep; --i) {
        if (i - 1 >= tLoops.entries.size() || !tLoops.entries[i - 1].open)
            continue;
        Entry& e = tLoops.entries[i - 1];
        if (e.cancel) {
            std::function<void()> cancel = e.cancel;
            cancel();
            ++asked;
        } else if (e.window && IsWindow(e.window)) {
            EndDialog(e.window, IDCANCEL);
            ++asked;
        }
    }
    return asked;
}

std::vector<std::wstring> describeModalLoops(size_t keep)
{
    std::vector<std::wstring> lines;
    for (size_t i = keep; i < tLoops.entries.size(); ++i)
        if (tLoops.entries[i].open)
            lines.push_back(describe(tLoops.entries[i].window));
    return lines;
}

int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    ModalLoop loop;
    return MessageBoxW(owner, text, caption, type);
}

} // namespace wl
