// One choice of a parameter editor: a circle, a dot when checked, a caption.
// It never changes its own mark; the editor sets the checked flag.
#pragma once

#include "HvnControl.h"

#include <string>

class HvnRadioButton : public HvnControl {
public:
    HvnRadioButton();
    ~HvnRadioButton() override { destroy(); }

    // Stores the caption, creates the "Button" window (editors pass "" and
    // 0x5000400B) and registers it for touch; false after a log line.
    bool Create(const std::wstring& caption, DWORD style, const RECT& rect, HWND parent, UINT id);
    void setText(const std::wstring& caption) { m_caption = caption; }
    void addClickListener(void (*callback)(void*), void* context) { m_clickListeners.push_back({callback, context}); }
    bool isPressed() const { return m_press.armed(); }

    COLORREF m_backgroundColor;
    COLORREF m_foregroundColor;
    int m_textHeight;
    std::wstring m_caption;
    BOOL m_checked;
    std::vector<hvn::ClickListener> m_clickListeners;

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;

    wl::PressTracker m_press;
};
