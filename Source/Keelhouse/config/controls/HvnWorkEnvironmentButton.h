// The "Desktop", "WinLogon " and "Fn" selector buttons. The owning layer marks
// the chosen one selected (state 3); a press keeps the pressed look until then.
#pragma once

#include "HvnPressableControl.h"

#include <string>

class HvnWorkEnvironmentButton : public HvnPressableControl {
public:
    HvnWorkEnvironmentButton();
    ~HvnWorkEnvironmentButton() override { destroy(); }

    // Stores the caption and text height, a "Button" window registered for
    // touch; false after a log line.
    bool create(HWND parent, UINT id, const RECT& rect, const std::wstring& caption, int textHeight);
    void setTheme(int themeMode);
    void addClickListener(void (*callback)(void*), void* context) { m_clickListeners.push_back({callback, context}); }
    // The layer's mark: selected with state 3, or neither.
    void setSelected(bool selected)
    {
        m_selected = selected ? TRUE : FALSE;
        m_state = selected ? STATE_SELECTED : STATE_NORMAL;
    }

    using HvnPressableControl::m_state;
    std::wstring m_caption;
    int m_fontHeight;
    using HvnPressableControl::m_tracking;
    using HvnPressableControl::m_selected;
    std::vector<hvn::ClickListener> m_clickListeners;
    int themeMode;
    COLORREF m_normalColor;
    COLORREF m_pressedColor;
    COLORREF m_hoverFrameColor;
    COLORREF m_selectedFrameColor;
    COLORREF m_textColor;

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;
};
