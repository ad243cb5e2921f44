// 0x19: the touch switch of 0x17 for one device that the touch discovery
// finds from the configured touch hardware id and keyword groups. The
// discovery runs at start and, when it found nothing of its own, once more at
// the first release or resume.
#pragma once

#include "Func0017TouchScreenSwitch.h"
#include "TouchSwitchUtil.h"

class Func0019TouchSwitch : public Func0017TouchScreenSwitch {
public:
    ~Func0019TouchSwitch() override;
    bool init() override;
    void onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext) override;
    bool executeOnNormal() override;

    bool parseTouchSwitchParameters();
    void printTouchHwidKeywordsArray();
    void getTouchInterfaceDeviceHwidOnceAfterInit();

    static void resetOnceForTest();

    std::wstring m_touchHwid;
    KeywordGroups m_touchHwidKeywordsArray;
    std::wstring m_touchInterfaceDeviceHwid;
};
