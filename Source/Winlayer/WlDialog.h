// Modal dialogs from our own dialog resources (windres templates).
#pragma once

#include "WlWindow.h"

namespace wl {

class Dialog : public Window {
public:
    explicit Dialog(UINT templateId);

    // Runs the dialog modally; the value given to endDialog, or -1 when the
    // template could not be loaded.
    INT_PTR doModal(HWND parent);
    void endDialog(INT_PTR result);
    // Puts ITEM on the dialog's control ID (call from onInitDialog).
    bool attachItem(int id, Window& item) { return item.subclass(GetDlgItem(m_hwnd, id)); }

protected:
    virtual bool onInitDialog() { return true; }
    // Enter and the OK button; Esc, the close box and the Cancel button.
    virtual void onOK() { endDialog(IDOK); }
    virtual void onCancel() { endDialog(IDCANCEL); }

    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // For a dialog, "not handled" goes back to the system's dialog manager.
    LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    UINT m_templateId;

private:
    static INT_PTR CALLBACK staticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool m_unhandled;
};

} // namespace wl
