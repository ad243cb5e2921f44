/*
 * Radio editor of the brightness functions. Its fifth choice, On/Off, is shown only when the
 * system reports no Modern Standby. show asks isSupportModernStandby each time. That call reads
 * the system's power capabilities unless a test has set its own answer through
 * setModernStandbyQueryForTest.
 */
#include "HvnFunctionInfoControl000bBrightness.h"

#include "CHVLog.h"
#include "FunctionParameterText.h"

#include <powrprof.h>

namespace {

// The system's power capabilities as the current headers lay them out; the
// older ones this program is built with lack the Modern Standby member.
struct PowerCapabilities {
    BYTE flags[15];
    BYTE processorMinThrottle;
    BYTE processorMaxThrottle;
    BYTE fastSystemS4;
    BYTE hiberboot;
    BYTE wakeAlarmPresent;
    BYTE aoAc;
    BYTE rest[55];
};
// CallNtPowerInformation fills the buffer by its size, so this layout has to match the system's 76
// bytes for aoAc to be read at the right place.
static_assert(sizeof(PowerCapabilities) == 76, "SYSTEM_POWER_CAPABILITIES is 76 bytes");

// Set only by setModernStandbyQueryForTest; null means ask the system.
bool (*gModernStandbyQuery)() = nullptr;

// Index of "On/Off" in radioChoicesOf for both brightness codes.
const size_t ON_OFF = 4;

} // namespace

HvnFunctionInfoControl000bBrightness::HvnFunctionInfoControl000bBrightness(DWORD code)
    : HvnFunctionInfoRadioControl(code, L"HvnFunctionInfoControl000bBrightness",
                                  {{L"m_radioButtonUp", nullptr},
                                   {L"m_radioButtonDown", nullptr},
                                   {L"m_radioButtonMax", nullptr},
                                   {L"m_radioButtonMin", nullptr},
                                   {L"m_radioButtonOnOff", nullptr}},
                                  5)
{
}

void HvnFunctionInfoControl000bBrightness::setModernStandbyQueryForTest(bool (*query)())
{
    gModernStandbyQuery = query;
}

bool HvnFunctionInfoControl000bBrightness::isSupportModernStandby()
{
    if (gModernStandbyQuery)
        return gModernStandbyQuery();
    PowerCapabilities caps = {};
    LONG status = CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &caps, sizeof caps);
    // A failed query counts as no Modern Standby, so On/Off stays offered.
    if (status != 0) {
        gLog.log(L"HvnFunctionInfoControl000bBrightness::isSupportModernStandby, CallNtPowerInformation "
                 L"SystemPowerCapabilities fail");
        return false;
    }
    if (caps.aoAc) {
        gLog.log(L"HvnFunctionInfoControl000bBrightness::isSupportModernStandby, System supports Modern Standby (S0 "
                 L"Low Power Idle)");
        return true;
    }
    gLog.log(L"HvnFunctionInfoControl000bBrightness::isSupportModernStandby, System does not supports Modern Standby "
             L"(S0 Low Power Idle)");
    return false;
}

void HvnFunctionInfoControl000bBrightness::show(const FuncData& record)
{
    if (!beginShow(record))
        return;
    // Every radio but On/Off is shown at once; On/Off waits for the system's answer.
    for (size_t i = 0; i < m_radios.size(); ++i)
        if (i != ON_OFF)
            ShowWindow(m_radios[i]->hwnd(), SW_SHOW);
    // Guarded so that a control built with fewer radios does not index past m_radios.
    if (m_radios.size() > ON_OFF) {
        if (isSupportModernStandby()) {
            gLog.log(L"HvnFunctionInfoControl000bBrightness::show m_radioButtonOnOff.ShowWindow(SW_HIDE)");
            ShowWindow(m_radios[ON_OFF]->hwnd(), SW_HIDE);
        } else {
            gLog.log(L"HvnFunctionInfoControl000bBrightness::show m_radioButtonOnOff.ShowWindow(SW_SHOW)");
            ShowWindow(m_radios[ON_OFF]->hwnd(), SW_SHOW);
        }
    }
    // Marks the stored choice, or -1 when the text matches none.
    mark(markedRadioChoice(m_functionCode, record.AppParameter));
}
