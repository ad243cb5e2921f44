/*
 * Maps a function code to the parameter editor that handles it and allocates that editor with
 * nothrow new, so a failed allocation gives null instead of throwing. A code with no case of its
 * own gets the base editor, which edits nothing. The constructor only takes the code: the editor
 * has no windows yet, and its create, layout and show are left to the caller, who also deletes it.
 */
#include "HvnFunctionInfoControlFactory.h"

#include "HvnFunctionInfoControl0002Customize.h"
#include "HvnFunctionInfoControl0004Browser.h"
#include "HvnFunctionInfoControl0005Volume.h"
#include "HvnFunctionInfoControl0007ScreenRotation.h"
#include "HvnFunctionInfoControl000bBrightness.h"
#include "HvnFunctionInfoControl000cHotKey.h"
#include "HvnFunctionInfoControl000dScanner.h"
#include "HvnFunctionInfoControl000fNetworkSwitch.h"
#include "HvnFunctionInfoControl0011SmartArrow.h"
#include "HvnFunctionInfoControl001aEETIPCAPTouchSwitch.h"

#include <new>

HvnFunctionInfoControlBase* HvnFunctionInfoControlFactory::create(DWORD code)
{
    switch (code) {
    case 0x02:
        return new (std::nothrow) HvnFunctionInfoControl0002Customize(code);
    case 0x04:
        return new (std::nothrow) HvnFunctionInfoControl0004Browser(code);
    case 0x05:
        return new (std::nothrow) HvnFunctionInfoControl0005Volume(code);
    case 0x07:
        return new (std::nothrow) HvnFunctionInfoControl0007ScreenRotation(code);
    // Two codes share one editor class here, and again for the network switch below; each instance
    // is built with the code it was made for.
    case 0x0B:
    case 0x14:
        return new (std::nothrow) HvnFunctionInfoControl000bBrightness(code);
    case 0x0C:
        return new (std::nothrow) HvnFunctionInfoControl000cHotKey(code);
    case 0x0D:
        return new (std::nothrow) HvnFunctionInfoControl000dScanner(code);
    case 0x0F:
    case 0x16:
        return new (std::nothrow) HvnFunctionInfoControl000fNetworkSwitch(code);
    case 0x11:
        return new (std::nothrow) HvnFunctionInfoControl0011SmartArrow(code);
    case 0x1A:
        return new (std::nothrow) HvnFunctionInfoControl001aEETIPCAPTouchSwitch(code);
    // Any other code, known or not, still yields an allocated editor, so null from this function
    // can only mean the allocation failed.
    default:
        return new (std::nothrow) HvnFunctionInfoControlBase(code);
    }
}
