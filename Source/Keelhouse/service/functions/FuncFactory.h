// Makes the function object of a function code.
#pragma once

#include "FuncBase.h"

class FuncFactory {
public:
    // Null for a code outside 0x01..0x1A or when memory runs out. Codes whose
    // own class is not built yet get a plain FuncBase, which starts the
    // button's program on release.
    FuncBase* create(DWORD code) const;
    // Whether CODE has a function at all (its object may still find no memory).
    static bool hasClass(DWORD code);
};
