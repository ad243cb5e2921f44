// Push button of the parameter editors and base of the action buttons:
// filled in the button colours, a hover frame, a bold centred caption.
#pragma once

#include "HvnPressableControl.h"

#include <string>

class HvnButton : public HvnPressableControl {
public:
    HvnButton();
    ~HvnButton() override { destroy(); }

    // A "Button" window with empty text (the editors pass 0x5000400B), then
    // registered for touch; false after a log line when either fails.
    bool create(HWND parent, UINT id, const RECT& rect, DWORD style);
    void setText(const std::wstring& caption) { m_caption = caption; }
    void setColors(const hvn::ButtonColors& c);
    void addClickListener(void (*callback)(void*), void* context) { m_clickListeners.push_back({callback, context}); }
    int getState() const { return m_state; }

    COLORREF m_normalColor;
    COLORREF m_pressedColor;
    std::wstring m_caption;
    int m_fontHeight;
    COLORREF m_textColor;
    COLORREF m_hoverFrameColor;
    std::vector<hvn::ClickListener> m_clickListeners;

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;
};
