// Titled row of the function info panel: a filled pill with the title and an
// outline open to the left holding the value text.
#pragma once

#include "HvnControl.h"

#include <string>

class HvnFunctionInfoItem : public HvnControl {
public:
    HvnFunctionInfoItem();
    ~HvnFunctionInfoItem() override { destroy(); }

    // Stores the texts, then a "Static" window (0x5000010D); not registered
    // for touch. False after a log line.
    bool create(HWND parent, UINT id, const RECT& rect, const std::wstring& title, const std::wstring& text,
                int textHeight);
    void setText(const std::wstring& text) { m_text = text; }
    bool setTheme(int themeMode);
    // Where controls on the value area end: left of the outline's rounded
    // right end, which they would otherwise paint over.
    int valueControlsRight() const;

    std::wstring m_title;
    std::wstring m_text;
    int m_textHeight;
    int m_titleWidth;
    RECT m_rect;
    BOOL m_showText;
    RECT m_valueRect;
    RECT m_pillRect;
    RECT m_valueAreaRect;
    void* m_owner;
    int themeMode;
    COLORREF m_backgroundColor;
    COLORREF m_foregroundColor;
    COLORREF m_titleTextColor;
    COLORREF m_valueTextColor;

protected:
    void paint(HDC dc, const RECT& client) override;
};
