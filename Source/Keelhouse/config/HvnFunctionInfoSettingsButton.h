// The "Settings" button of the hot-key and scanner editors: made, placed
// beside the Parameter item, themed, hidden and destroyed alike.
#pragma once

#include "HvnButton.h"

class HvnFunctionInfoItem;

namespace settings_button {

bool create(HvnButton& button, const wchar_t* className, HWND parent, UINT* nextId, void (*onClick)(void*),
            void* context);
void layout(HvnButton& button, const HvnFunctionInfoItem* parameterItem);
void destroy(HvnButton& button);
// Shows DISPLAY_TEXT in the Parameter item and the button beside it.
void show(HvnButton& button, HvnFunctionInfoItem* parameterItem, const std::wstring& displayText);

} // namespace settings_button
