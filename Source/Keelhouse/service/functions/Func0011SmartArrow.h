// 0x11: an arrow key that follows the screen's rotation. The display tool
// tells the orientation; the configured direction is turned by it and sent
// to the key program as its virtual-key code.
#pragma once

#include "FuncBase.h"
#include "SightboxToolHelper.h"

class Func0011SmartArrow : public FuncBase {
public:
    ~Func0011SmartArrow() override;
    bool executeOnNormal() override;
    bool executeOnWinlogon() override;

    std::wstring getSmartParameter();

    // Turns DIRECTION ("Left", "Up", "Right", "Down") by ORIENTATION degrees;
    // any other direction or orientation leaves it as it is.
    static std::wstring turn(const std::wstring& direction, int orientation);

    SightboxToolHelper m_sightbox;

private:
    bool execute(DWORD weType, const wchar_t* enterLine, const wchar_t* parameterLine);
};
