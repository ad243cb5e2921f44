// Picture control with hover, pressed and selected frames; the base of the
// device button icons. A touch that slides more than 2 pixels up or down
// over an icon cancels the click that would follow.
#pragma once

#include "HvnPressableControl.h"
#include "WlImage.h"

#include <string>

class HvnFunctionIcon : public HvnPressableControl {
public:
    HvnFunctionIcon();
    ~HvnFunctionIcon() override { destroy(); }

    // An owner-drawn notifying "Static" (0x5000010D) with an empty rectangle
    // on PARENT, registered for touch; false after a log line.
    bool create(HWND parent, UINT id);
    // False for an empty path or a missing file (the previous picture stays)
    // and when the file cannot be decoded. Does not repaint.
    bool setPicture(const std::wstring& imagePath);
    void addClickListener(void (*callback)(void*), void* context) { m_clickListeners.push_back({callback, context}); }

    int getState() const { return m_state; }
    void setState(int state) { m_state = state; }
    bool isSelected() const { return m_selected != FALSE; }
    void setSelected(bool selected) { m_selected = selected ? TRUE : FALSE; }
    bool isMoved() const { return m_moved != FALSE; }
    const std::wstring& getPicturePath() const { return m_imagePath; }
    bool hasPicture() const { return static_cast<bool>(m_imageBitmap); }

    HWND m_parent;
    std::wstring m_imagePath;
    wl::Image m_imageBitmap;
    int m_textHeight;
    COLORREF m_hoverFrameColor;
    int m_hoverFrameWidth;
    COLORREF m_pressedFrameColor;
    int m_pressedFrameWidth;
    COLORREF m_selectedFrameColor;
    int m_selectedFrameWidth;
    std::vector<hvn::ClickListener> m_clickListeners;
    bool m_programmable;

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paint(HDC dc, const RECT& client) override;
    void onContacts(const std::vector<wl::TouchContact>& contacts) override;
    // The click; a derived icon tells its own listeners what they need.
    virtual void notifyClick() { hvn::notifyAll(m_clickListeners); }
    bool loadImage();
};
