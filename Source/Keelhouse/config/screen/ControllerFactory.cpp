/*
 * Builds the controller for a model; null on failed allocation, model name unset when null.
 */
#include "ControllerFactory.h"

#include <new>

ControllerBase* ControllerFactory::create(const wchar_t* modelName)
{
    ControllerBase* controller = new (std::nothrow) ControllerBase();
    if (controller && modelName)
        controller->setModelName(modelName);
    return controller;
}
