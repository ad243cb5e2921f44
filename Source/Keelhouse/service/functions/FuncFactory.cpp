#include "FuncFactory.h"

#include "Func0001Unused.h"
#include "Func0002Customize.h"
#include "Func0003Fn.h"
#include "Func0004Browser.h"
#include "Func0009SoftKeyboard.h"
#include "Func000aSecurity.h"
#include "Func000cHotKey.h"
#include "Func000eCameraTrigger.h"
#include "Func0010WindowsKey.h"
#include "Func0013Helmdeck.h"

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
    case 0x09:
        return new (std::nothrow) Func0009SoftKeyboard();
    case 0x0A:
        return new (std::nothrow) Func000aSecurity();
    case 0x0C:
        return new (std::nothrow) Func000cHotKey();
    case 0x0E:
        return new (std::nothrow) Func000eCameraTrigger();
    case 0x10:
        return new (std::nothrow) Func0010WindowsKey();
    case 0x13:
        return new (std::nothrow) Func0013Helmdeck();
    default:
        return new (std::nothrow) FuncBase();
    }
}
