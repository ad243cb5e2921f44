/*
 * Creates, places, shows and destroys an editor's Settings button. layout and show work against
 * the Parameter item and leave the item alone when it is null.
 */
#include "HvnFunctionInfoSettingsButton.h"

#include "CHVLog.h"
#include "HvnFunctionInfoItem.h"
#include "WlPaint.h"

namespace settings_button {

bool create(HvnButton& button, const wchar_t* className, HWND parent, UINT* nextId, void (*onClick)(void*),
            void* context)
{
    // The button is made with an empty rectangle; layout gives it its place.
    RECT empty = {};
    button.setText(L"Settings");
    if (!button.create(parent, *nextId, empty, 0x5000400B)) {
        gLog.log(L"%s::create m_appParameterSetButton.Create fail, GetLastError=%d", className, GetLastError());
        return false;
    }
    *nextId += 1;
    button.addClickListener(onClick, context);
    return true;
}

void layout(HvnButton& button, const HvnFunctionInfoItem* item)
{
    if (!item)
        return;
    const RECT& r = item->m_rect;
    int h = r.bottom - r.top;
    // The button sits ten pixels right of the item and is as tall as it. Its width is the height
    // plus (textHeight/2)*8; for example, 30 + (21/2)*8 = 110.
    MoveWindow(button.hwnd(), r.right + 10, r.top, h + (item->m_textHeight / 2) * 8, h, TRUE);
}

void destroy(HvnButton& button)
{
    // Touch is unregistered only while the window exists.
    if (button.hwnd())
        wl::unregisterTouchWindow(button.hwnd());
    button.destroy();
}

void show(HvnButton& button, HvnFunctionInfoItem* item, const std::wstring& displayText)
{
    if (item) {
        item->m_showText = TRUE;
        item->setText(displayText);
        wl::repaint(item->hwnd());
    }
    ShowWindow(button.hwnd(), SW_SHOW);
}

} // namespace settings_button
