// The OK, Cancel and Default buttons: push buttons in the theme's colours.
#pragma once

#include "HvnButton.h"

class HvnActionButtonBase : public HvnButton {
public:
    HvnActionButtonBase() : m_themeMode(0) {}
    // Face, pressed, caption and hover-frame colours of the theme; true.
    virtual bool setTheme(int themeMode);
    int themeMode() const { return m_themeMode; }

protected:
    int m_themeMode;
};

class HvnActionButtonOk : public HvnActionButtonBase {};
class HvnActionButtonCancel : public HvnActionButtonBase {};
class HvnActionButtonDefault : public HvnActionButtonBase {};
