/*
 * Makes the barcode scanner's trigger follow the button and, on release after a long enough hold,
 * sends Alt+Ctrl+Del. init opens the scanner and unInit closes it; both clear the recorded press.
 * Each button event first reparses the parameter, which is cached by its text. A press then pulls
 * the trigger and records the tick. A release lets the trigger go, compares the hold time with the
 * long-press setting and clears the record. Ticks come from GetTickCount unless a test installs
 * its own source.
 */
#include "Func000dScanner.h"

#include "CHVLog.h"
#include "HvnApi64.h"
#include "QMRecords.h"

#include <climits>
#include <cwctype>

namespace {

// Shared by every instance in the process; null means the real tick count.
Func000dScanner::TickSource gTickSource = nullptr;

DWORD tickNow()
{
    return gTickSource != nullptr ? gTickSource() : GetTickCount();
}

} // namespace

Func000dScanner::Func000dScanner()
    : m_mute(false), m_noScannerChangeToFunctionId(0), m_longPress(false), m_LongpressTime(0), m_scanner(nullptr),
      m_pressTime(0), m_pressRecorded(false)
{
}

Func000dScanner::~Func000dScanner() = default;

void Func000dScanner::setTickSourceForTest(TickSource source)
{
    gTickSource = source;
}

int Func000dScanner::parseNumber(const std::wstring& field)
{
    // For example, " -12x" skips the blank, takes the sign and stops at x, giving -12.
    // "99999999999" gives INT_MAX, and "-99999999999" gives INT_MIN.
    size_t i = 0;
    while (i < field.size() && iswspace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == L'+' || field[i] == L'-')) {
        negative = field[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i) {
        value = value * 10 + (field[i] - L'0');
        // Capping at INT_MAX+1 keeps the 64-bit product from overflowing and leaves INT_MIN
        // reachable for negative input.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

// For example, 2500 ms held with a 2-second setting is long (2500 > 2000), while exactly 2000 ms
// is not. With a negative setting, any hold of 0 ms or more counts as long.
bool Func000dScanner::isLongPress(int heldMs, int longPressSeconds)
{
    // Seconds times 1000 leaves 32 bits above 2,147,483 s: compare in 64 bits.
    return static_cast<long long>(heldMs) > static_cast<long long>(longPressSeconds) * 1000;
}

bool Func000dScanner::init()
{
    gLog.log(L"Func000dScanner::init");
    // An empty record means a release that comes before any press is not timed from a stale tick.
    m_pressTime = 0;
    m_pressRecorded = false;
    m_scanner = HvnApi_BarcodeScanner_Open();
    if (m_scanner == nullptr) {
        gLog.log(L"Func000dScanner::init m_hvnApiHelper.BarcodeScanner_Open fail");
        return false;
    }
    return true;
}

void Func000dScanner::unInit()
{
    gLog.log(L"Func000dScanner::unInit");
    if (m_scanner != nullptr) {
        // The close call takes no handle; m_scanner only records that the open succeeded.
        HvnApi_BarcodeScanner_Close();
        m_scanner = nullptr;
    }
    m_pressTime = 0;
    m_pressRecorded = false;
}

void Func000dScanner::onBtnEvent(DWORD eventWeType, DWORD btnEvent)
{
    gLog.log(L"Func000dScanner::onBtnEvent weType=%d btnEvent=%d m_appParameter=%s", eventWeType, btnEvent,
             m_appParameter.c_str());
    // Parsing on each event lets a changed parameter take effect on the next press.
    parseScannerParameter();
    if (btnEvent == 1) {
        gLog.log(L"Func000dScanner::onBtnEvent m_hvnApiHelper.BarcodeScanner_Trigger(TRUE)");
        if (!HvnApi_BarcodeScanner_Trigger(TRUE)) {
            gLog.log(L"Func000dScanner::onBtnEvent BarcodeScanner_Trigger(TRUE) fail");
            m_eventFailed = true;
        }
        // The tick is recorded even when the trigger call failed, so the long press still works.
        m_pressTime = tickNow();
        m_pressRecorded = true;
        return;
    }
    gLog.log(L"Func000dScanner::onBtnEvent m_hvnApiHelper.BarcodeScanner_Trigger(FALSE)");
    if (!HvnApi_BarcodeScanner_Trigger(FALSE)) {
        gLog.log(L"Func000dScanner::onBtnEvent BarcodeScanner_Trigger(FALSE) fail");
        m_eventFailed = true;
    }
    // A release is timed only when long press is on and a press was recorded.
    if (m_longPress && m_pressRecorded) {
        // Unsigned subtraction survives the tick count wrapping. Holds over about 24.8 days turn
        // negative as int and never count as long for a positive setting.
        int held = static_cast<int>(tickNow() - m_pressTime);
        if (isLongPress(held, m_LongpressTime)) {
            if (HvnApi_Send_AltCtrlDel_KBEvent()) {
                gLog.log(L"Func000dScanner::onBtnEvent Success to send Alt+Ctrl+Del key");
            } else {
                gLog.log(L"Func000dScanner::onBtnEvent Fail to send Alt+Ctrl+Del key");
                m_eventFailed = true;
            }
        }
    }
    // The record is cleared on every release, so a second release without a press is not timed.
    m_pressTime = 0;
    m_pressRecorded = false;
}

bool Func000dScanner::parseScannerParameter()
{
    if (m_appParameter == m_parsedParameter)
        return true;
    std::vector<std::wstring> fields = splitString(m_appParameter, L',');
    // Fields are read by position: mute, the fallback function id, the long-press flag and its
    // seconds. A flag is on for any text but "0", and a missing field gives false or 0. For
    // example, "1,5,1,3" gives mute, id 5, and a long press after 3 s.
    m_mute = fields.size() > 0 && fields[0] != L"0";
    m_noScannerChangeToFunctionId = fields.size() > 1 ? parseNumber(fields[1]) : 0;
    m_longPress = fields.size() > 2 && fields[2] != L"0";
    m_LongpressTime = fields.size() > 3 ? parseNumber(fields[3]) : 0;
    gLog.log(L"Func000dScanner::parseScannerParameter m_mute:%d m_noScannerChangeToFunctionId:%d m_longPress=%d "
             L"m_LongpressTime=%d",
             m_mute ? 1 : 0, m_noScannerChangeToFunctionId, m_longPress ? 1 : 0, m_LongpressTime);
    m_parsedParameter = m_appParameter;
    return true;
}
