// 0x0D: the barcode scanner's trigger follows the button; a long press can
// also send the secure attention sequence on release.
#pragma once

#include "FuncBase.h"

#include <string>

class Func000dScanner : public FuncBase {
public:
    Func000dScanner();
    ~Func000dScanner() override;
    bool init() override;
    void unInit() override;
    void onBtnEvent(DWORD weType, DWORD btnEvent) override;

    bool parseScannerParameter();
    // Leading blanks, an optional sign, digits up to the first other
    // character; 0 without a digit, held to the 32-bit range.
    static int parseNumber(const std::wstring& field);
    // Whether a press held HELD_MS (a tick difference read as signed) is
    // longer than LONG_PRESS_SECONDS, without overflow for any setting.
    static bool isLongPress(int heldMs, int longPressSeconds);

    // Tests stand in for the tick count (null restores it).
    typedef DWORD (*TickSource)();
    static void setTickSourceForTest(TickSource source);

    bool m_mute;
    int m_noScannerChangeToFunctionId;
    bool m_longPress;
    int m_LongpressTime;

private:
    HANDLE m_scanner;
    DWORD m_pressTime;
    bool m_pressRecorded;
    std::wstring m_parsedParameter;
};
