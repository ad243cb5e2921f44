/*
 * Shows the system's open-file dialog for choosing a program and returns the chosen file's full
 * path. The local ComPtr holds each COM interface and releases it when the function leaves, on
 * every return path.
 */
#include "ExeFileDialog.h"

#include "CHVLog.h"
#include "WlModal.h"

#include <shobjidl.h>

namespace {

// Owns one reference. Copying is removed so Release runs once, and put hands the slot to an
// out-parameter call.
template <class T>
class ComPtr {
public:
    ComPtr() : m_p(nullptr) {}
    ~ComPtr()
    {
        if (m_p)
            m_p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** put() { return &m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p;
};

} // namespace

bool showExeFileDialog(HWND owner, std::wstring& path)
{
    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) {
        gLog.log(L"showExeFileDialog CoCreateInstance FileOpenDialog fail, hr=0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    const COMDLG_FILTERSPEC filter[] = {{L"Execute Files", L"*.exe"}};
    dialog->SetFileTypes(1, filter);
    {
        // Closed as its Cancel button would when the program must end.
        IFileOpenDialog* open = dialog.get();
        wl::ModalLoop loop([open] { open->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED)); });
        hr = dialog->Show(owner);
    }
    // A cancel is the user's choice, so only other failures are logged.
    if (FAILED(hr)) {
        if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED))
            gLog.log(L"showExeFileDialog Show fail, hr=0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put())))
        return false;
    wchar_t* name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
        return false;
    // Copied into PATH before the string the shell allocated is freed.
    path = name;
    CoTaskMemFree(name);
    return true;
}
