// The installed service from start to stop: what a person meets when the
// start fails, the order of start-up and clean-up, the configuration events
// and a stop while a started program never ends.
#include "Race.h"
#include "RegistryClock.h"
#include "ServiceHarness.h"
#include "ServiceSteps.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using kh_test::clockPast;
using kh_test::keyTime;

using kh_test::ServiceHarness;
using kh_test::narrow;
using kh_test::placeRecorder;
using kh_test::removeStopped;
using kh_test::setNamedEvent;
using kh_test::startEndsStopped;

namespace {

// Button 6 (status bit 5) of the simulated QM-T10; the buttons' own tests use button 2.
const wchar_t kButtonKey[] = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\Normal\\Button6";

// A current assignment of button 6 in ROOT, removed from both hives at both ends.
class Assignment {
public:
    Assignment() { clear(); }
    ~Assignment() { clear(); }
    Assignment(const Assignment&) = delete;
    Assignment& operator=(const Assignment&) = delete;

    // As the configuration program stores one: into a new key.
    static bool set(HKEY root, DWORD code, const std::wstring& path, const std::wstring& parameter)
    {
        LONG removed = RegDeleteKeyW(root, kButtonKey);
        if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
            return false;
        HKEY k = nullptr;
        if (RegCreateKeyExW(root, kButtonKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return false;
        const std::wstring name = L"Program";
        bool ok = setText(k, L"Name", name) && setText(k, L"AppPath", path) &&
                  setText(k, L"AppParameter", parameter) &&
                  RegSetValueExW(k, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), 4) ==
                      ERROR_SUCCESS;
        RegCloseKey(k);
        return ok;
    }

private:
    static bool setText(HKEY k, const wchar_t* name, const std::wstring& text)
    {
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS;
    }
    static void clear()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kButtonKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kButtonKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kButtonKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, kButtonKey);
    }
};

// Index of the first line at or after FROM that contains TEXT, or npos.
size_t lineOf(const std::vector<std::wstring>& lines, const std::wstring& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::wstring::npos)
            return i;
    return std::wstring::npos;
}

// The service's bound on waiting for a started program.
const DWORD PROGRAM_WAIT_MS = 5000;

// Ends every run that REC recorded.
void endProcessesOf(const std::wstring& rec)
{
    std::string text = kh_test::readFileBytes(rec);
    for (size_t at = text.find("begin pid="); at != std::string::npos; at = text.find("begin pid=", at + 1)) {
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(atoi(text.c_str() + at + 10)));
        if (p) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
}

// A recorder's file exists a moment before its record is written (here a
// second): the command line of a run is read once that run's record is whole.
TEST(RecorderRecord, TheCommandLineIsReadOnceTheRunsRecordIsWhole)
{
    kh_test::ScratchDir dir(L"late");
    const std::wstring exe = dir.file(L"Late.exe"), rec = dir.file(L"Late.rec");
    ASSERT_TRUE(CopyFileW((kh_test::binDir() + L"\\Recorder.exe").c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(kh_test::writeFileBytes(dir.file(L"Late.ini"), "[Recorder]\r\nWriteDelayMs=1000\r\n"));
    size_t run = 0;
    for (std::wstring args : {L"-first", L"-second"}) {
        SCOPED_TRACE(narrow(args));
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &args[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(kh_test::waitForCommandLine(rec, ++run), narrow(args));
        EXPECT_EQ(kh_test::finishProcess(pi, 15000), 0);
    }
}

// Start in order, a refresh that makes the user's new assignment run on the
// next press, the settings copied for the next start, and clean-up in reverse.
TEST(StartupEndToEndTest, FullStartRefreshAndCleanStop)
{
    Assignment assignment;
    ServiceHarness svc(L"full");
    std::wstring program = placeRecorder(svc, L"Pressed");
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << narrow(svc.debugLog());

    std::vector<std::wstring> lines = svc.debugLines();
    size_t at = 0;
    for (const wchar_t* step : {L"initDeviceInfo get device info: ModelName:QM-T10", L"Device::init success",
                                L"FuncMgr::init success", L"CWorkEnvironment::Init success",
                                L"CHVButtonEvent::init success", L"CreateServiceReadyEvent: success"}) {
        size_t next = lineOf(lines, step, at);
        ASSERT_NE(next, std::wstring::npos) << narrow(step) << "\n" << narrow(svc.debugLog());
        at = next;
    }

    // The configuration program writes the user's assignment, then sets the event.
    const std::wstring suffix = L"_" + svc.serviceName();
    ASSERT_TRUE(Assignment::set(HKEY_CURRENT_USER, 0x06, program, L"-refreshed"));
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix));
    ASSERT_TRUE(svc.waitForLog(L"Device::onFreshBtnFunctionsEvent exit"));
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    std::wstring rec = svc.file(L"Pressed.rec");
    EXPECT_EQ(kh_test::waitForCommandLine(rec), "-refreshed") << narrow(svc.debugLog());

    // The user's settings reach the local-machine hive for the next start.
    const wchar_t settings[] = L"Software\\Workhaven\\Quillmark\\Settings";
    DWORD marker = 1, theme = 0, zero = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, settings, L"themeMode", REG_DWORD, &zero, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settings, L"SettingBased", REG_SZ, L"Device", 14), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settings, L"themeMode", REG_DWORD, &marker, 4), ERROR_SUCCESS);
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting___" + suffix));
    EXPECT_TRUE(kh_test::waitFor([&] {
        DWORD bytes = sizeof theme;
        return RegGetValueW(HKEY_LOCAL_MACHINE, settings, L"themeMode", RRF_RT_REG_DWORD, nullptr, &theme, &bytes) ==
                   ERROR_SUCCESS &&
               theme == marker;
    }, 10000));
    RegSetKeyValueW(HKEY_CURRENT_USER, settings, L"themeMode", REG_DWORD, &zero, 4);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, settings, L"themeMode", REG_DWORD, &zero, 4);

    EXPECT_TRUE(svc.stop());
    lines = svc.debugLines();
    at = lineOf(lines, L"BOOL GloabUnInit Entry.");
    ASSERT_NE(at, std::wstring::npos);
    for (const wchar_t* step : {L"CCommunicateTunewell::UnInit exit", L"CHVButtonEvent::unInit exit",
                                L"CWorkEnvironment::UnInit exit", L"FuncMgr::unInit", L"Device::unInit",
                                L"BOOL GloabUnInit Eixt."}) {
        size_t next = lineOf(lines, step, at);
        ASSERT_NE(next, std::wstring::npos) << narrow(step) << "\n" << narrow(svc.debugLog());
        at = next;
    }
}

const wchar_t kSettingsKey[] = L"Software\\Workhaven\\Quillmark\\Settings";
const wchar_t kRunningKey[] = L"Software\\Workhaven\\Quillmark\\Running";

// The machine's settings back at "Device" with no Security value, and no
// settings of the user's, at both ends: later services start as before.
class SettingsRestored {
public:
    SettingsRestored() { restore(); }
    ~SettingsRestored() { restore(); }
    SettingsRestored(const SettingsRestored&) = delete;
    SettingsRestored& operator=(const SettingsRestored&) = delete;

private:
    static void restore()
    {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SecurityButtonProgramable");
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SettingBased", REG_SZ, L"Device", 14);
        RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    }
};

std::wstring machineText(const wchar_t* key, const wchar_t* name)
{
    wchar_t text[64] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"-";
    return text;
}

// The administrator's "SecurityButtonProgramable" holds for the running
// service as soon as it is copied: the Security button's record is judged by
// it at the next refresh, not at the next start. For Settings the service
// records the basis it started with, as it reads it; a copied "User" leaves
// that record, and the stop removes it.
TEST(StartupEndToEndTest, ACopiedSecuritySettingHoldsAtOnceAndTheStartsBasisIsRecorded)
{
    SettingsRestored restored;
    Assignment assignment;
    ServiceHarness svc(L"security");
    std::wstring program = placeRecorder(svc, L"Pressed");
    ASSERT_TRUE(svc.makeSampleButton6Security());
    DWORD zero = 0, one = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SettingBased", REG_SZ, L"Bogus", 12), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &zero, 4),
              ERROR_SUCCESS);
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    EXPECT_EQ(machineText(kRunningKey, L"SettingBased"), L"Device") << "any basis but \"User\" is Device";
    // Gone at reboot, and users may only read it.
    HKEY running = nullptr, lasting = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunningKey, 0, KEY_ALL_ACCESS, &running), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(running, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &lasting, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(running, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    RegCloseKey(running);
    ASSERT_NE(dacl, nullptr);
    std::vector<std::string> entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        wchar_t* sid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &sid));
        char mask[16];
        snprintf(mask, sizeof mask, "%lx", static_cast<unsigned long>(ace->Mask));
        entries.push_back(narrow(sid) + " " + mask);
        LocalFree(sid);
    }
    LocalFree(sd);
    EXPECT_EQ(entries, (std::vector<std::string>{"S-1-5-18 f003f", "S-1-5-32-544 f003f", "S-1-5-11 20019"}));

    const std::wstring suffix = L"_" + svc.serviceName();
    ASSERT_TRUE(Assignment::set(HKEY_CURRENT_USER, 0x06, program, L"-security"));
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix));
    ASSERT_TRUE(svc.waitForLog(L"Device::onFreshBtnFunctionsEvent Button6 is not programmable, the user's normal "
                               L"function refused"))
        << svc.logTail();

    // The console user, an administrator, chooses Programable (and User) in Settings.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &one, 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"SettingBased", REG_SZ, L"User", 10), ERROR_SUCCESS);
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting___" + suffix));
    ASSERT_TRUE(kh_test::waitFor([] { return machineText(kSettingsKey, L"SettingBased") == L"User"; }, 10000))
        << svc.logTail();
    EXPECT_EQ(machineText(kRunningKey, L"SettingBased"), L"Device") << "the service still uses Device";

    // The re-judgement the change asks for takes the user's newer record, as
    // a start would; a refresh finds it taken.
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix));
    ASSERT_TRUE(svc.waitForLog(L"Button6 current normal function Name:Program FunctionCode:0x0006")) << svc.logTail();
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_EQ(kh_test::waitForCommandLine(svc.file(L"Pressed.rec")), "-security") << svc.logTail();

    EXPECT_TRUE(svc.stop()) << svc.logTail();
    EXPECT_EQ(machineText(kRunningKey, L"SettingBased"), L"-") << "a stopped service uses no basis";
}

// The service's log from line FROM on has a line holding TEXT, within MS.
bool logSince(const ServiceHarness& svc, size_t from, const std::wstring& text, DWORD ms = 15000)
{
    return kh_test::waitFor([&] { return lineOf(svc.debugLines(), text, from) != std::wstring::npos; }, ms);
}

std::wstring machineString(const wchar_t* key, const wchar_t* name)
{
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"-";
    return text;
}

DWORD machineNumber(const wchar_t* key, const wchar_t* name)
{
    DWORD v = 0xFFFFFFFF, bytes = 4;
    RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &v, &bytes);
    return v;
}

// The user's Settings stored anew, as the configuration program stores them.
bool storeOwnSecurity(DWORD security)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    return RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"SettingBased", REG_SZ, L"Device", 14) == ERROR_SUCCESS &&
           RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &security, 4) ==
               ERROR_SUCCESS;
}

// An administrator changes the Security setting while the service runs: the
// Security button's record is judged again at once, both ways, as a press
// shows. Locked, it sends Ctrl+Alt+Del from the next press; unlocked again,
// it runs the machine's record.
TEST(StartupEndToEndTest, TheSecuritySettingChangedWhileRunningHoldsFromTheNextPressBothWays)
{
    SettingsRestored restored;
    Assignment assignment;
    ServiceHarness svc(L"seclock");
    std::wstring program = placeRecorder(svc, L"Pressed");
    ASSERT_TRUE(svc.makeSampleButton6Security());
    DWORD one = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &one, 4),
              ERROR_SUCCESS);
    ASSERT_TRUE(Assignment::set(HKEY_LOCAL_MACHINE, 0x06, program, L"-unlocked"));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    const std::wstring suffix = L"_" + svc.serviceName();
    const std::wstring rec = svc.file(L"Pressed.rec");
    size_t runs = 0;
    auto press = [&] {
        size_t mark = svc.debugLines().size();
        EXPECT_EQ(svc.sim(L"press 5"), 0);
        EXPECT_EQ(svc.sim(L"release 5"), 0);
        return mark;
    };
    press();
    EXPECT_EQ(kh_test::waitForCommandLine(rec, ++runs), "-unlocked") << svc.logTail();

    struct Step {
        const char* what;
        DWORD security;
        const wchar_t* runs; // the function a press runs, as the log names it
    } steps[] = {{"Non-Programable", 0, L"FuncMgr::onBtnEvent FunctionCode=0x000a "},
                 {"Programable again", 1, L"FuncMgr::onBtnEvent FunctionCode=0x0006 "}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, kSettingsKey));
        ASSERT_TRUE(storeOwnSecurity(step.security));
        size_t mark = svc.debugLines().size();
        ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting___" + suffix));
        wchar_t inForce[96] = {};
        _snwprintf(inForce, 95, L"CCommunicateTunewell::updateSettings SecurityButtonProgramable=%u in force",
                   step.security);
        ASSERT_TRUE(logSince(svc, mark, inForce)) << svc.logTail();
        // Judged again before the press.
        ASSERT_TRUE(logSince(svc, mark, L"Device::judgeCurrentAssignmentsAgain exit")) << svc.logTail();
        size_t pressed = press();
        EXPECT_TRUE(logSince(svc, pressed, step.runs)) << "waited for the press to run " << narrow(step.runs) << "\n"
                                                       << svc.logTail();
        if (step.security == 1) {
            EXPECT_EQ(kh_test::waitForCommandLine(rec, ++runs), "-unlocked") << svc.logTail();
        }
    }
    EXPECT_TRUE(svc.stop()) << svc.logTail();
}

// Anyone can set either event at any time. A choice the user stored before
// another administrator's reached the machine's copy is never put back, by a
// refresh or by a settings event; a choice stored afterwards is taken.
TEST(StartupEndToEndTest, AnEventSetAgainPutsBackNoChoiceOlderThanTheMachines)
{
    SettingsRestored restored;
    Assignment assignment;
    ServiceHarness svc(L"replay");
    std::wstring program = placeRecorder(svc, L"Pressed");
    // The user's (A's) choices, then another administrator's reaching the machine's copy.
    ASSERT_TRUE(Assignment::set(HKEY_CURRENT_USER, 0x06, program, L"-older"));
    ASSERT_TRUE(storeOwnSecurity(1));
    ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, kButtonKey));
    ASSERT_TRUE(clockPast(HKEY_CURRENT_USER, kSettingsKey));
    ASSERT_TRUE(Assignment::set(HKEY_LOCAL_MACHINE, 0x06, program, L"-newer"));
    DWORD zero = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"SecurityButtonProgramable", REG_DWORD, &zero, 4),
              ERROR_SUCCESS);
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    const std::wstring suffix = L"_" + svc.serviceName();
    const std::wstring rec = svc.file(L"Pressed.rec");

    size_t mark = svc.debugLines().size();
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix));
    ASSERT_TRUE(logSince(svc, mark, L"Device::onFreshBtnFunctionsEvent exit")) << svc.logTail();
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Update_Setting___" + suffix));
    ASSERT_TRUE(logSince(svc, mark, L"CCommunicateTunewell::updateSettings the user's settings were stored before "
                                    L"the machine's were last written, nothing copied"))
        << svc.logTail();
    EXPECT_EQ(machineNumber(kSettingsKey, L"SecurityButtonProgramable"), 0u);
    EXPECT_EQ(lineOf(svc.debugLines(), L"SecurityButtonProgramable=1 in force", mark), std::wstring::npos);
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_EQ(kh_test::waitForCommandLine(rec, 1), "-newer") << svc.logTail();

    // A's choice made now is taken.
    ASSERT_TRUE(clockPast(HKEY_LOCAL_MACHINE, kButtonKey));
    RegDeleteKeyW(HKEY_CURRENT_USER, kButtonKey);
    ASSERT_TRUE(Assignment::set(HKEY_CURRENT_USER, 0x06, program, L"-chosen-now"));
    mark = svc.debugLines().size();
    ASSERT_TRUE(setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix));
    ASSERT_TRUE(logSince(svc, mark, L"Device::onFreshBtnFunctionsEvent exit")) << svc.logTail();
    ASSERT_EQ(svc.sim(L"press 5"), 0);
    ASSERT_EQ(svc.sim(L"release 5"), 0);
    EXPECT_EQ(kh_test::waitForCommandLine(rec, 2), "-chosen-now") << svc.logTail();
    EXPECT_TRUE(svc.stop()) << svc.logTail();
}

// A program stores the user's record over and over, as the configuration
// program does, while refreshes run: the machine's record is always one
// whole record of the two.
TEST(StartupEndToEndTest, RefreshesBesideARacingWriterStoreNoRecordOfTwo)
{
    Assignment assignment;
    ServiceHarness svc(L"racing");
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    const std::wstring alpha = svc.file(L"Alpha.exe"), beta = svc.file(L"Beta.exe");
    std::atomic<bool> stop(false);
    std::atomic<long> rounds(0);
    std::thread writer([&] {
        ULONGLONG phase = GetTickCount64();
        for (long i = 1; !stop.load(); ++i) {
            Assignment::set(HKEY_CURRENT_USER, 0x06, i % 2 ? alpha : beta, i % 2 ? L"-a" : L"-b");
            rounds.store(i);
            if (GetTickCount64() - phase > 250) { // now and then a pause a refresh can take it in
                Sleep(400);
                phase = GetTickCount64();
            }
        }
    });
    const std::wstring suffix = L"_" + svc.serviceName();
    std::vector<std::string> mixed;
    long taken = 0, refreshes = 0;
    kh_test::Race race({{"the writer's rounds", [&] { return rounds.load(); }, 21},
                        {"refreshes after new rounds", [&] { return refreshes; }, 6},
                        {"refreshes that took the record", [&] { return taken; }, 1}});
    ::testing::AssertionResult raced = race.run([&] {
        long from = rounds.load();
        if (!race.waitFor([&] { return rounds.load() > from + 2; }))
            return race.stop("waited for the writer's next rounds");
        size_t mark = svc.debugLines().size();
        if (!setNamedEvent(L"Global\\CTW_Event_Fresh_Btn_Funcs_From_Reg___" + suffix))
            return race.stop("the refresh event could not be set");
        if (!logSince(svc, mark, L"Device::onFreshBtnFunctionsEvent exit"))
            return race.stop("waited 15 s for a refresh to end");
        ++refreshes;
        std::wstring path = machineString(kButtonKey, L"AppPath"),
                     parameter = machineString(kButtonKey, L"AppParameter");
        DWORD code = machineNumber(kButtonKey, L"FunctionCode");
        bool whole = (code == 0x06 && path == alpha && parameter == L"-a") ||
                     (code == 0x06 && path == beta && parameter == L"-b") ||
                     (code == 0xFFFFFFFF && path == L"-" && parameter == L"-");
        taken += code != 0xFFFFFFFF ? 1 : 0;
        if (!whole)
            mixed.push_back(std::to_string(code) + "|" + narrow(path) + "|" + narrow(parameter));
        return mixed.empty() || race.stop("a refresh stored a record of two");
    });
    stop.store(true);
    writer.join();
    EXPECT_TRUE(mixed.empty()) << mixed.front() << "\n" << svc.logTail();
    EXPECT_TRUE(raced) << "\n" << svc.logTail();
    EXPECT_TRUE(svc.stop()) << svc.logTail();
}

// A camera trigger whose program never ends holds its button only for the
// bound: a later press is handled while it runs on, and the stop is not held.
TEST(StartupEndToEndTest, AProgramThatNeverEndsHoldsNeitherLaterPressesNorTheStop)
{
    Assignment assignment;
    ServiceHarness svc(L"hung");
    std::wstring program = placeRecorder(svc, L"Hung", 600000);
    ASSERT_TRUE(Assignment::set(HKEY_LOCAL_MACHINE, 0x0E, program, L""));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << narrow(svc.debugLog());
    std::wstring rec = svc.file(L"Hung.rec");
    auto runs = [&] {
        std::string text = kh_test::readFileBytes(rec);
        size_t n = 0;
        for (size_t at = text.find("begin pid="); at != std::string::npos; at = text.find("begin pid=", at + 1))
            ++n;
        return n;
    };
    for (size_t run = 1; run <= 2; ++run) {
        ASSERT_EQ(svc.sim(L"press 5"), 0);
        ASSERT_EQ(svc.sim(L"release 5"), 0);
        ASSERT_TRUE(kh_test::waitFor([&] { return runs() == run; }, PROGRAM_WAIT_MS + 20000))
            << "press " << run << " not handled\n" << narrow(svc.debugLog());
    }
    EXPECT_TRUE(svc.waitForLog(L"Func000eCameraTrigger::executeOnNormal program still running after 5000 ms"));
    EXPECT_TRUE(svc.stop(20000)) << narrow(svc.debugLog());
    EXPECT_NE(svc.debugLog().find(L"BOOL GloabUnInit Eixt."), std::wstring::npos);
    endProcessesOf(rec);
}

TEST(StartupEndToEndTest, StartFailuresReachTheErrorLogAndOnlyTheDeviceFailureTheUser)
{
    struct Case {
        const wchar_t* simSetUp;
        const wchar_t* errorText;
        const wchar_t* lastStepLine;
        bool messageBox;
    };
    const Case cases[] = {
        {L"set model \"\"", L"Keelhouse start failed. Because it could not get device model name.",
         L"GloabInit initDeviceInfo fail", false},
        // A model name is text, never a format.
        {L"set model ZZ-%s%n9", L"Keelhouse start failed. Because this device[ZZ-%s%n9] is not configured in Quillmark.xml.",
         L"GloabInit initQMXml fail", false},
        {L"fail open", L"Keelhouse start failed. Because it could not open button device.",
         L"GloabInit initHVButtonEvent fail", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.simSetUp));
        ServiceHarness svc(L"startfail");
        std::wstring murmurlet = placeRecorder(svc, L"Murmurlet");
        ASSERT_EQ(svc.sim(c.simSetUp), 0);
        ASSERT_TRUE(svc.install());
        EXPECT_TRUE(startEndsStopped(svc));
        EXPECT_TRUE(svc.waitProcessGone(15000));
        EXPECT_FALSE(svc.readyNow());
        EXPECT_NE(svc.errorLog().find(c.errorText), std::wstring::npos) << narrow(svc.errorLog());
        EXPECT_NE(svc.debugLog().find(c.lastStepLine), std::wstring::npos);
        EXPECT_NE(svc.debugLog().find(L"BOOL GloabUnInit Eixt."), std::wstring::npos);
        std::wstring rec = svc.file(L"Murmurlet.rec");
        if (c.messageBox) {
            EXPECT_EQ(kh_test::waitForCommandLine(rec, 1, 10000),
                      "\"system\" \"Keelhouse\" \"" + narrow(c.errorText) + "\" \"4144\"");
        } else {
            Sleep(500);
            EXPECT_FALSE(kh_test::fileExists(rec));
        }
        ASSERT_TRUE(removeStopped(svc));
    }
}

// A start the service manager refuses is named by what it answered, so a
// failed end-to-end test says why its service never ran.
TEST(StartupEndToEndTest, AStartTheServiceManagerRefusesNamesItsAnswer)
{
    ServiceHarness svc(L"refused");
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(DeleteFileW(svc.file(L"Keelhouse.exe").c_str()));
    EXPECT_FALSE(svc.start(5000));
    EXPECT_EQ(svc.startFailure(), "StartService answered error " + std::to_string(ERROR_FILE_NOT_FOUND));
}

// A configuration file that cannot be read is reported as such, with the
// reason, and never as a device that the file does not describe.
TEST(StartupEndToEndTest, UnreadableConfigurationFileGetsItsOwnErrorLine)
{
    std::string good = kh_test::readFileBytes(kh_test::sourceDir() + L"\\Data\\Quillmark.xml");
    ASSERT_GT(good.size(), 1000u);
    // Declares an encoding that no multi-byte converter takes.
    std::string undecodable = "<?xml version=\"1.0\" encoding=\"UTF-32\"?><Quillmark><Device/></Quillmark>";
    struct Case {
        const char* name;
        bool present;
        std::string content;
        const wchar_t* reason; // part of the parser's or the file's event
    };
    const Case cases[] = {
        {"missing", false, "", L"file_error"},
        {"empty", true, "", L"length=\"0\""},
        {"truncated", true, good.substr(0, good.size() / 2), L"unended_start_tag"},
        {"binary", true, std::string("\x7F" "ELF\x02\x01\x00\x00\xFF\xFE\x00\x01", 12), L"no_root_element"},
        {"wrongly encoded", true, undecodable, L"<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness svc(L"badxml");
        if (c.present)
            kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), c.content);
        else
            DeleteFileW(svc.file(L"Quillmark.xml").c_str());
        ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
        ASSERT_TRUE(svc.install());
        EXPECT_TRUE(startEndsStopped(svc));
        EXPECT_EQ(svc.status().dwServiceSpecificExitCode, 3u);
        std::wstring errors = svc.errorLog();
        size_t at = errors.find(L"Keelhouse start failed. Because Quillmark.xml could not be loaded: ");
        EXPECT_NE(at, std::wstring::npos) << narrow(errors);
        if (at != std::wstring::npos) {
            EXPECT_NE(errors.find(c.reason, at), std::wstring::npos) << narrow(errors);
        }
        EXPECT_EQ(errors.find(L"is not configured in Quillmark.xml"), std::wstring::npos) << narrow(errors);
        EXPECT_TRUE(svc.waitProcessGone(15000));
        ASSERT_TRUE(removeStopped(svc));
    }
}

// A device entry that lists a button twice would give two buttons one
// registry key, one without buttons has nothing to serve, and a layout that
// is not the device's buttons exactly, two buttons on one status bit or a
// number that is not plainly in range would serve another button than the
// file names: the start is refused with one error line that says what is
// wrong in the file's words, not that the device is unknown.
TEST(StartupEndToEndTest, ADeviceEntryThatCannotServeItsButtonsIsRefusedInOneLine)
{
    const std::string good = kh_test::readFileBytes(kh_test::sourceDir() + L"\\Data\\Quillmark.xml");
    // The simulated QM-T10 is served by the first entry: its button list
    // comes first, then its 1920x1080 layout.
    const std::string deviceList = "    <DeviceButton>\n      <Button Id=\"1\" ButtonEvent=\"0\">";
    const size_t listEnd = good.find("    </DeviceButton>\n") + std::string("    </DeviceButton>\n").size();
    ASSERT_LT(good.find(deviceList), listEnd);
    struct Case {
        const char* name;
        std::string content;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"button 1 twice in the button list",
         kh_test::replacedFirst(good, "<Button Id=\"2\" ButtonEvent=\"1\">", "<Button Id=\"1\" ButtonEvent=\"1\">"),
         L"Keelhouse start failed. Because Quillmark.xml lists button 1 twice in this device's button list."},
        {"button 1 twice in a layout",
         kh_test::replacedFirst(good, "<Button Id=\"2\" Rect0=", "<Button Id=\"1\" Rect0="),
         L"Keelhouse start failed. Because Quillmark.xml lists button 1 twice in its screen layout for 1920x1080."},
        {"an empty button list",
         good.substr(0, good.find(deviceList)) + "    <DeviceButton/>\n" + good.substr(listEnd),
         L"Keelhouse start failed. Because Quillmark.xml lists no buttons for this device."},
        {"the 1280x800 layout lists 5 of the 6 buttons",
         kh_test::replacedFirst(
             good, "          <Button Id=\"6\" Rect0=\"40,620,180,700\" Shape=\"2\" Programable=\"1\"/>\n", ""),
         L"Keelhouse start failed. Because Quillmark.xml lacks button 6 of this device's button list in its screen "
         L"layout for 1280x800."},
        {"both layouts name button 7 for button 3",
         kh_test::replacedFirst(
             kh_test::replacedFirst(good, "<Button Id=\"3\" Rect0=\"60,410", "<Button Id=\"7\" Rect0=\"60,410"),
             "<Button Id=\"3\" Rect0=\"40,308", "<Button Id=\"7\" Rect0=\"40,308"),
         L"Keelhouse start failed. Because Quillmark.xml lists button 7 in its screen layout for 1920x1080, which "
         L"this device's button list does not have."},
        {"buttons 1 and 2 on one status bit",
         kh_test::replacedFirst(good, "<Button Id=\"2\" ButtonEvent=\"1\">", "<Button Id=\"2\" ButtonEvent=\"0\">"),
         L"Keelhouse start failed. Because Quillmark.xml gives buttons 1 and 2 the same ButtonEvent 0 in this "
         L"device's button list."},
        {"the 1920x1080 layout without its panel",
         kh_test::replacedFirst(kh_test::replacedFirst(good, "<Panel>", "<Pane>"), "</Panel>", "</Pane>"),
         L"Keelhouse start failed. Because Quillmark.xml lacks Panel in its screen layout for 1920x1080."},
        {"an Id past the range",
         kh_test::replacedFirst(good, "<Button Id=\"2\" ButtonEvent=\"1\">",
                                "<Button Id=\"4294967296\" ButtonEvent=\"1\">"),
         L"Keelhouse start failed. Because Quillmark.xml gives a button the Id \"4294967296\" in this device's "
         L"button list, which is not a number from 0 to 2147483647."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.content.empty());
        ServiceHarness svc(L"devfile");
        ASSERT_TRUE(kh_test::writeFileBytes(svc.file(L"Quillmark.xml"), c.content));
        ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
        ASSERT_TRUE(svc.install());
        EXPECT_TRUE(startEndsStopped(svc));
        EXPECT_TRUE(svc.waitProcessGone(15000));
        EXPECT_FALSE(svc.readyNow());
        EXPECT_EQ(svc.status().dwServiceSpecificExitCode, 3u);
        const std::wstring errors = svc.errorLog();
        size_t lines = 0;
        for (size_t at = errors.find(L"Keelhouse start failed."); at != std::wstring::npos;
             at = errors.find(L"Keelhouse start failed.", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << narrow(errors);
        EXPECT_NE(errors.find(c.line), std::wstring::npos) << narrow(errors);
        EXPECT_NE(svc.debugLog().find(L"GloabInit initQMXml fail"), std::wstring::npos) << narrow(svc.debugLog());
        ASSERT_TRUE(removeStopped(svc));
    }
}

} // namespace

// What a person meets: the service cannot open the button device and the real
// message-box launcher shows why on the desktop; the test closes the box.
TEST(StartupEndToEndTest, ButtonDeviceFailureShowsTheRealMessageBox)
{
    ServiceHarness svc(L"startbox");
    ASSERT_TRUE(svc.copyIn(L"Murmurlet.exe"));
    ASSERT_EQ(svc.sim(L"fail open"), 0);
    ASSERT_TRUE(svc.install());
    EXPECT_TRUE(startEndsStopped(svc));

    const std::wstring text = L"Keelhouse start failed. Because it could not open button device.";
    HWND box = nullptr;
    ASSERT_TRUE(kh_test::waitFor([&] { return (box = kh_test::findMessageBox(L"Keelhouse", text)) != nullptr; }, 30000))
        << narrow(svc.debugLog());
    EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(kh_test::waitFor([&] { return !IsWindow(box); }, 10000));
    ASSERT_TRUE(removeStopped(svc));
}
