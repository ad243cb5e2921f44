#include "ControllerFactory.h"

#include <new>

ControllerBase* ControllerFactory::create(const wchar_t*)
{
    return new (std::nothrow) ControllerBase();
}
