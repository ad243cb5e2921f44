// Makes the parameter editor of a function code; a code without an editor
// of its own gets the plain base, which edits nothing.
#pragma once

#include "HvnFunctionInfoControlBase.h"

class HvnFunctionInfoControlFactory {
public:
    // A new editor (the caller owns it), or null when it cannot be allocated.
    static HvnFunctionInfoControlBase* create(DWORD functionCode);
};
