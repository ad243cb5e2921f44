// The scanner, radio switch, UHF RFID and touch switch functions in the real
// service under Wine, pressed through the simulated device.
#include "ButtonsTestSupport.h"
#include "DevconTable.h"
#include "HIDdAPISim.h"
#include "NamedObjectAs.h"
#include "ServiceHarness.h"
#include "UHFRFIDReadCommunication.h"

#include <gtest/gtest.h>

#include <cstdio>

using kh_buttons_test::RecorderCopy;
using kh_buttons_test::TreeDevice;
using kh_test::utf8;

namespace {

// Root of the product's keys in the local-machine hive; each assignment lives under
// CurrentFunction\<environment>\Button<n> below it.
const std::wstring kProduct = L"Software\\Workhaven\\Quillmark";

// Current assignments in the local-machine hive, removed with the object.
class Assignments {
public:
    // Writes one function record under the key for ENV and BUTTON with the name "E2e", then
    // remembers the key so the destructor can remove it.
    void add(const wchar_t* env, int button, DWORD code, const std::wstring& path, const std::wstring& param)
    {
        // For example env "Normal" and button 6 give
        // "...\Quillmark\CurrentFunction\Normal\Button6".
        std::wstring key = kProduct + L"\\CurrentFunction\\" + env + L"\\Button" + std::to_wstring(button);
        kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, key, code, L"E2e", path, param);
        m_keys.push_back(key);
    }
    // Removes each remembered key with its whole subtree; the results are ignored, so a key that
    // is already gone does not stop the others.
    ~Assignments()
    {
        for (const std::wstring& k : m_keys)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
    }

private:
    std::vector<std::wstring> m_keys;
};

// Reads a DWORD from the local-machine hive. The result of RegGetValueW is not checked, so the
// preset 0xFFFFFFFF is what comes back if the call does not write the value. A missing value
// therefore never passes a check for 0 or 1.
DWORD regDword(const std::wstring& key, const wchar_t* name)
{
    DWORD v = 0xFFFFFFFF, size = sizeof v;
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
}

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
size_t occurrences(const std::wstring& text, const std::wstring& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The simulated device's shared state, opened by name. ok stays false when the open fails.
struct SimView {
    explicit SimView(const std::wstring& name) { ok = state.open(name); }
    template <class F>
    DWORD get(F f)
    {
        // The lock is held only around F, so the value is read as one piece while the service's
        // process writes the same state.
        state.lock();
        DWORD v = f(*state.shared());
        state.unlock();
        return v;
    }
    // Turns each journalled HvnApi_RadioControl_Set call into "b0b1b2 s", the word's three lowest
    // bits followed by the second argument. For example "(0x5, 1)" gives "101 1". Journal lines
    // that do not match both fields are skipped.
    std::vector<std::string> radio()
    {
        state.lock();
        std::vector<std::string> lines = state.journalLines();
        state.unlock();
        std::vector<std::string> out;
        for (const std::string& l : lines) {
            unsigned word = 0;
            int s = 0;
            if (sscanf(l.c_str(), "HvnApi_RadioControl_Set(0x%X, %d)", &word, &s) == 2) {
                char text[16];
                // 16 characters hold the longest result: three digits, a blank, an int of up to 11
                // characters and the terminator.
                snprintf(text, sizeof text, "%u%u%u %d", word & 1, (word >> 1) & 1, (word >> 2) & 1, s);
                out.push_back(text);
            }
        }
        return out;
    }
    hvnsim::State state;
    bool ok = false;
};

} // namespace

TEST(FunctionsEndToEnd, ScannerRadioSwitchAndRfidReaderWorkFromTheButtons)
{
    kh_test::ServiceHarness svc(L"fn3radio");
    kh_test::LogTailOnFailure tail(svc);
    Assignments a;
    // Press bits count from 0 and Button numbers from 1. Press 0 reaches Button1 (0x15, RFID),
    // press 1 reaches Button2 (0x0D, scanner) and press 5 reaches Button6 (0x0F). The Fn
    // environment's Button6 holds the second radio switch.
    a.add(L"Normal", 1, 0x15, L"", L"");
    a.add(L"Normal", 2, 0x0D, L"", L"0,14,1,0");
    a.add(L"Normal", 6, 0x0F, L"", L"Keep 3G/4G Only");
    a.add(L"Fn", 6, 0x16, L"", L"Keep WiFi Only");
    // A device with a scanner and the smart network switch.
    HKEY scanner = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Dockwatch\\BarcodeScanner", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &scanner, nullptr),
              ERROR_SUCCESS);
    DWORD present = 1;
    RegSetValueExW(scanner, L"Present", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&present), sizeof present);
    RegCloseKey(scanner);
    // These simulated device settings are made before the service is installed and started.
    ASSERT_EQ(svc.sim(L"nvram 225 64"), 0);
    ASSERT_EQ(svc.sim(L"ec set 0x36 0x20"), 0);
    // The RFID key is deleted and created again so the test starts from an empty key.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Scanlatch\\Rfid");
    HKEY trigger = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Scanlatch\\Rfid", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &trigger, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(trigger);
    // The reader program, run as an administrator: it waits for the two events the service sets.
    using kh_test::kAdministratorsOwned;
    // Both events are created before the service starts, owned as an administrator's would be.
    HANDLE press = kh_test::createEventAs(kAdministratorsOwned, UHFRFIDReadCommunication::PRESS_EVENT_NAME);
    HANDLE release = kh_test::createEventAs(kAdministratorsOwned, UHFRFIDReadCommunication::RELEASE_EVENT_NAME);
    ASSERT_TRUE(press && release);
    // Another program's earlier sets may still be pending while any process
    // keeps the events alive: start from unset events.
    ResetEvent(press);
    ResetEvent(release);

    // The order is install, start, then wait until ready. The simulated state below is only opened
    // after the service has started.
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
    SimView sim(svc.simName());
    ASSERT_TRUE(sim.ok);

    // Start-up: both radio switches wrote their states in the manager's
    // order, and the later one's remain; the RFID control flag is held.
    EXPECT_EQ(sim.radio(), std::vector<std::string>({"010 1", "111 0", "100 1", "111 0"}));
    const std::wstring off = kProduct + L"\\RFECRAM\\OffState";
    EXPECT_EQ(regDword(off, L"Bit0"), 1u);
    EXPECT_EQ(regDword(off, L"Bit1"), 0u);
    EXPECT_EQ(regDword(kProduct + L"\\RFECRAM\\OnState", L"Bit2"), 1u);
    // Bit 0x02 of EC byte 0x35 is the RFID control flag. The test expects it set while the service
    // runs and clear after stop.
    EXPECT_EQ(sim.get([](hvnsim::Shared& s) { return DWORD(s.ecRam[0x35] & 0x02); }), 0x02u) << utf8(svc.debugLog());
    EXPECT_EQ(sim.get([](hvnsim::Shared& s) { return s.scannerOpen; }), 1u);

    // Scanner: the trigger follows the button, a long press sends the sequence.
    ASSERT_EQ(svc.sim(L"press 1"), 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return sim.get([](hvnsim::Shared& s) { return s.scannerTrigger; }) == 1; },
                                 10000));
    // Keeps button 1 down a little longer before the release, on top of the time already spent
    // waiting for the trigger.
    Sleep(200);
    ASSERT_EQ(svc.sim(L"release 1"), 0);
    // The sequence is counted by the simulation; the trigger must also have dropped back to 0 by
    // then.
    EXPECT_TRUE(kh_test::waitFor([&] { return sim.get([](hvnsim::Shared& s) { return s.altCtrlDelCount; }) == 1; },
                                 10000));
    EXPECT_EQ(sim.get([](hvnsim::Shared& s) { return s.scannerTrigger; }), 0u);

    // RFID: the reader sees the press, then the release; trigger mode pulls bit 0.
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    // The reader's side of the press: the event must be set within ten seconds.
    EXPECT_EQ(WaitForSingleObject(press, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(kh_test::waitFor([&] { return sim.get([](hvnsim::Shared& s) { return DWORD(s.ecRam[0x35] & 1); }); },
                                 5000));
    // Collects the service's button and RFID debug lines, shown only when an expectation below
    // fails.
    auto buttonLines = [&] {
        std::string out;
        for (const std::wstring& l : svc.debugLines())
            if (l.find(L"btnEventCallBack") != std::wstring::npos || l.find(L"UHFRFID") != std::wstring::npos)
                out += utf8(l) + "\n";
        return out;
    };
    // A zero-time wait only polls, so this checks that nothing set the release event before the
    // button went up.
    EXPECT_EQ(WaitForSingleObject(release, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << buttonLines();
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    EXPECT_EQ(WaitForSingleObject(release, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // A second signal from the same press would still be pending here.
    EXPECT_EQ(WaitForSingleObject(press, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "one event per press\n"
                                                                               << buttonLines();
    EXPECT_TRUE(svc.waitForLog(L"Func0015UHFRFIDRead::onBtnEvent triggerUHFRFID success"));

    // The radio switch button itself does nothing.
    size_t radioCalls = sim.radio().size();
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_TRUE(svc.waitForLog(L"FunctionCode=0x000f"));
    EXPECT_EQ(sim.radio().size(), radioCalls);
    // Every function's handling must have reported success.
    EXPECT_EQ(occurrences(svc.debugLog(), L"FuncMgr::onBtnEvent function failed"), 0u);

    // Stopping must give back the RFID flag and close the scanner.
    EXPECT_TRUE(svc.stop());
    EXPECT_EQ(sim.get([](hvnsim::Shared& s) { return DWORD(s.ecRam[0x35] & 0x02); }), 0u)
        << "the RFID control flag is given back at stop";
    EXPECT_EQ(sim.get([](hvnsim::Shared& s) { return s.scannerOpen; }), 0u);
    CloseHandle(press);
    CloseHandle(release);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Scanlatch\\Rfid");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Workhaven\\Dockwatch\\BarcodeScanner");
}

TEST(FunctionsEndToEnd, TouchSwitchesWorkFromTheButtons)
{
    kh_test::ServiceHarness svc(L"fn3touch");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_TRUE(svc.copyIn(L"devcon.exe"));
    // The configured touch screen of the sample configuration.
    kh_test::writeFileBytes(svc.file(L"devcon.devices.txt"), "HID\\VID_2A94&PID_5241=running\r\n"
                                                             "USB\\VID_2A94&PID_5241&REV_0100=running\r\n");
    // The touch switch's touch device and its USB interface in Wine's device
    // tree, and a configuration whose keywords find it.
    TreeDevice touchDevice(L"HID\\VID_2A94&PID_5241&Col02", L"1&0", {L"HID\\VID_2A94&PID_5241&Col02"});
    TreeDevice usbDevice(L"USB\\VID_2A94&PID_5241", L"5&0",
                         {L"USB\\VID_2A94&PID_5241&REV_0100", L"USB\\VID_2A94&PID_5241"});
    // Replaces the sample's touch keywords with ones the tree devices above match. The ASSERT
    // makes sure the sample still contains the text being replaced.
    std::string xml = kh_test::readFileBytes(svc.file(L"Quillmark.xml"));
    const std::string sampleTouch = "AppParameter=\"HID\\VID_2A94&amp;PID_5241,touch|hid;digitizer\"";
    size_t at = xml.find(sampleTouch);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, sampleTouch.size(), "AppParameter=\"HID\\VID_2A94&amp;PID_5241&amp;Col02,VID_2A94|PID_5241\"");
    kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), xml);
    // The process id keeps the simulated controller's name apart from other runs. The name file
    // tells the service which controller to open.
    std::wstring touchSim = L"fn3touch_" + std::to_wstring(GetCurrentProcessId());
    kh_test::writeFileBytes(svc.file(L"HIDdAPISim.name"), utf8(touchSim));
    hiddsim::Controller touch;
    ASSERT_TRUE(touch.open(touchSim));
    touch.reset();
    touch.setDevices({"eeti0"});
    // Button5 (press 4) runs the real Glintpane box instead of this recorder copy.
    RecorderCopy box(svc.folder(), L"Box");
    Assignments a;
    a.add(L"Normal", 1, 0x17, L"", L"");
    a.add(L"Normal", 2, 0x1A, box.exe(), L"26,Disable Both Touch and Pen");
    a.add(L"Normal", 6, 0x19, L"", L"");
    ASSERT_TRUE(svc.copyIn(L"Glintpane.exe"));
    a.add(L"Normal", 5, 0x1A, svc.file(L"Glintpane.exe"), L"26,Disable Both Touch and Pen");
    const std::wstring datas = kProduct + L"\\FunctionDatas\\Func001aEETIPCAPTouchSwitch";
    // Starts without any stored touch state, so the TouchEnabled value read later must come from
    // this run's press.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, datas.c_str());

    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());

    // 0x17: the configured device is switched off and on again.
    // The state of the table's device INDEX; empty while it cannot be read.
    auto stateOf = [&](size_t index) {
        std::vector<devcontable::Device> devices =
            devcontable::parse(devcontable::readFile(svc.file(L"devcon.devices.txt")));
        return index < devices.size() ? devices[index].state : std::string();
    };
    auto state = [&] { return stateOf(0); };
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    // The first press disables the configured device and the second press enables it again.
    EXPECT_TRUE(kh_test::waitFor([&] { return state() == "disabled"; }, 15000)) << utf8(svc.debugLog());
    ASSERT_EQ(svc.sim(L"press 0"), 0);
    ASSERT_EQ(svc.sim(L"release 0"), 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return state() == "running"; }, 15000));

    // 0x1A: touch and pen off, stored, and the box is told.
    ASSERT_EQ(svc.sim(L"press 1"), 0);
    ASSERT_EQ(svc.sim(L"release 1"), 0);
    std::vector<kh_buttons_test::Record> runs = box.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
    EXPECT_EQ(runs[0]["commandline"], "/controlmode touchandpen /state off");
    EXPECT_EQ(touch.snapshot().touchMode, 0);
    EXPECT_EQ(touch.snapshot().penScan, 0);
    // The size is in bytes, as RegGetValueW expects; "0" and its terminator fit easily.
    wchar_t text[8] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, datas.c_str(), L"TouchEnabled", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"0");

    // The next switch, from a button whose program is the real touch-state box.
    ASSERT_EQ(svc.sim(L"press 4"), 0);
    ASSERT_EQ(svc.sim(L"release 4"), 0);
    HWND shown = nullptr;
    auto boxText = [&] {
        shown = FindWindowW(nullptr, L"__Title_Halvorn_Glintpane__");
        wchar_t buf[64] = {};
        // Control 1001 of the box window holds the text being compared.
        HWND item = shown ? GetDlgItem(shown, 1001) : nullptr;
        DWORD_PTR got = 0;
        // Another process's window: never wait on it without a bound.
        if (item)
            SendMessageTimeoutW(item, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &got);
        // The last character is forced to be a terminator in case the copied text filled the
        // buffer.
        buf[63] = L'\0';
        return std::wstring(buf);
    };
    EXPECT_TRUE(kh_test::waitFor([&] { return boxText() == L"Touch and Pen: ON"; }, 15000)) << utf8(boxText());
    EXPECT_EQ(touch.snapshot().touchMode, 1);
    EXPECT_TRUE(kh_test::waitFor([&] { return FindWindowW(nullptr, L"__Title_Halvorn_Glintpane__") == nullptr; },
                                 15000))
        << "the box closes by itself";

    // 0x19: the service found the related USB device in the device tree and
    // switches that one, without searching again.
    EXPECT_TRUE(svc.waitForLog(L"Func0019TouchSwitch::init findTouchInterfaceDevice "
                               L"m_touchInterfaceDeviceHwid:USB\\VID_2A94&PID_5241&REV_0100"))
        << utf8(svc.debugLog());
    // Index 1 of the device table is the USB line written at the start.
    auto usbState = [&] { return stateOf(1); };
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return usbState() == "disabled"; }, 15000));
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return usbState() == "running"; }, 15000));
    EXPECT_TRUE(svc.waitForLog(L"Func0019TouchSwitch::getTouchInterfaceDeviceHwidOnceAfterInit"));
    // The search starts at the first "once after init" line, so only a device search logged after
    // it fails this check.
    EXPECT_EQ(svc.debugLog().find(L"TouchSwitchUtil::findTouchInterfaceDevice smartFindTouchDevices touch devices "
                                  L"count:1",
                                  svc.debugLog().find(L"Func0019TouchSwitch::getTouchInterfaceDeviceHwidOnceAfterInit")),
              std::wstring::npos)
        << "no second search";
    // Each of the touch switches must have reported success.
    EXPECT_EQ(occurrences(svc.debugLog(), L"FuncMgr::onBtnEvent function failed"), 0u)
        << "every switch happened and was reported so";
    EXPECT_TRUE(svc.stop());
    // Removes the stored touch state this test created.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, datas.c_str());
}
