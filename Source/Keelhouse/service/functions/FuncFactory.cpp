/*
 * Maps a function code to a newly allocated function object, which the caller owns and deletes.
 * Allocation uses nothrow new, so running out of memory yields null rather than an exception. A
 * code outside the range gives null before anything is allocated, and in-range codes with no case
 * of their own get the base class.
 */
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
#include "Func000dScanner.h"
#include "Func000eCameraTrigger.h"
#include "Func000fNetworkSwitch.h"
#include "Func0010WindowsKey.h"
#include "Func0011SmartArrow.h"
#include "Func0012NvisSwitch.h"
#include "Func0013Helmdeck.h"
#include "Func0014BrightnessWithNvisSwitch.h"
#include "Func0015UHFRFIDRead.h"
#include "Func0016SmartNetworkSwitch.h"
#include "Func0017TouchScreenSwitch.h"
#include "Func0018UHFRFIDReadPure.h"
#include "Func0019TouchSwitch.h"
#include "Func001aEETIPCAPTouchSwitch.h"

#include <new>

bool FuncFactory::hasClass(DWORD code)
{
    // Inclusive range check only: 0x06 and 0x08 pass it though no case below names them.
    return code >= 0x01 && code <= 0x1A;
}

FuncBase* FuncFactory::create(DWORD code) const
{
    // Example: 0x1B fails the range check and returns null at once, with nothing allocated.
    if (!hasClass(code))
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
    case 0x0D:
        return new (std::nothrow) Func000dScanner();
    case 0x0E:
        return new (std::nothrow) Func000eCameraTrigger();
    case 0x0F:
        return new (std::nothrow) Func000fNetworkSwitch();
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
    case 0x15:
        return new (std::nothrow) Func0015UHFRFIDRead();
    case 0x16:
        return new (std::nothrow) Func0016SmartNetworkSwitch();
    case 0x17:
        return new (std::nothrow) Func0017TouchScreenSwitch();
    case 0x18:
        return new (std::nothrow) Func0018UHFRFIDReadPure();
    case 0x19:
        return new (std::nothrow) Func0019TouchSwitch();
    case 0x1A:
        // 0x1A, the upper bound of hasClass, is the last code with its own class.
        return new (std::nothrow) Func001aEETIPCAPTouchSwitch();
    // Reached only by the in-range codes without a case, 0x06 and 0x08. They get a plain FuncBase,
    // so a null result for a code that passes hasClass can only mean no memory.
    default:
        return new (std::nothrow) FuncBase();
    }
}
