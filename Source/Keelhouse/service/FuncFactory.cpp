/*
 * Builds the function object for a code: 0x03 gets Func0003Fn, other codes from 0x01 to 0x1A a
 * FuncBase.
 */
#include "FuncFactory.h"

#include "Func0003Fn.h"

#include <new>

FuncBase* FuncFactory::create(DWORD code) const
{
    if (code < 0x01 || code > 0x1A)
        return nullptr;
    switch (code) {
    case 0x03:
        return new (std::nothrow) Func0003Fn();
    default:
        return new (std::nothrow) FuncBase();
    }
}
