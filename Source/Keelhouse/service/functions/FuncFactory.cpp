#include "FuncFactory.h"

#include "Func0001Unused.h"
#include "Func0002Customize.h"
#include "Func0003Fn.h"
#include "Func0004Browser.h"
#include "Func0005Volume.h"
#include "Func0007ScreenRotation.h"
#include "Func0009SoftKeyboard.h"
#include "Func000aSecurity.h"
#include "Func000bBrightness.h"
#include "Func000cHotKey.h"
#include "Func000eCameraTrigger.h"
#include "Func0010WindowsKey.h"
#include "Func0011SmartArrow.h"
#include "Func0012NvisSwitch.h"
#include "Func0013Helmdeck.h"
#include "Func0014BrightnessWithNvisSwitch.h"

#include <new>

FuncBase* FuncFactory::create(DWORD code) const
{
    if (code < 0x01 || code > 0x1A)
        return nullptr;
    switch (code) {
    case 0x01:
        return new (std::nothrow) Func0001Unused();
    case 0x02:
        return new (std::nothrow) Func0002Customize();
    case 0x03:
        return new (std::nothrow) Func0003Fn();
    case 0x04:
        return new (std::nothrow) Func0004Browser();
    case 0x05:
        return new (std::nothrow) Func0005Volume();
    case 0x07:
        return new (std::nothrow) Func0007ScreenRotation();
    case 0x09:
        return new (std::nothrow) Func0009SoftKeyboard();
    case 0x0A:
        return new (std::nothrow) Func000aSecurity();
    case 0x0B:
        return new (std::nothrow) Func000bBrightness();
    case 0x0C:
        return new (std::nothrow) Func000cHotKey();
    case 0x0E:
        return new (std::nothrow) Func000eCameraTrigger();
    case 0x10:
        return new (std::nothrow) Func0010WindowsKey();
    case 0x11:
        return new (std::nothrow) Func0011SmartArrow();
    case 0x12:
        return new (std::nothrow) Func0012NvisSwitch();
    case 0x13:
        return new (std::nothrow) Func0013Helmdeck();
    case 0x14:
        return new (std::nothrow) Func0014BrightnessWithNvisSwitch();
    default:
        return new (std::nothrow) FuncBase();
    }
}
