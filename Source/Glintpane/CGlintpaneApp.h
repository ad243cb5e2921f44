#pragma once

#include "WlApp.h"

class CGlintpaneApp : public wl::App {
public:
    CGlintpaneApp();
    ~CGlintpaneApp() override;

protected:
    // Shows the box, or hands the state to the box already shown. Always
    // false: the program ends when the box does.
    bool initInstance() override;

private:
    HANDLE m_onceMutex;
};
