// Fn key: raises the Fn layer of the current work environment while held.
#pragma once

#include "FuncBase.h"

class Func0003Fn : public FuncBase {
public:
    Func0003Fn();
    ~Func0003Fn() override;

    void onBtnEvent(DWORD weType, DWORD btnEvent) override;
};
