// The real service under Wine's service manager with its own simulated
// device: install, start, button presses through hvnsim, stop and remove.
#include "ServiceHarness.h"
#include "ServiceSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kh_test::ServiceHarness;
using kh_test::narrow;
using kh_test::removeStopped;
using kh_test::startEndsStopped;
using kh_test::waitFor;
using kh_test::writeFileBytes;

// Index of the first line containing TEXT at or after FROM, or -1.
int findLine(const std::vector<std::wstring>& lines, const std::wstring& text, int from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::wstring::npos)
            return static_cast<int>(i);
    return -1;
}

TEST(ServiceEndToEndTest, PressesReachTheRunningServiceAndRemoveStopsIt)
{
    ServiceHarness svc(L"road");
    std::string out;
    ASSERT_TRUE(svc.install(&out)) << out;
    EXPECT_NE(out.find(narrow(svc.serviceName()) + " is installed."), std::string::npos) << out;

    // Registered as an auto-start own-process service with its quoted full path.
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE h = OpenServiceW(scm, svc.serviceName().c_str(), SERVICE_QUERY_CONFIG);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> buf(8192);
    DWORD need = 0;
    ASSERT_TRUE(QueryServiceConfigW(h, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), 8192, &need));
    const QUERY_SERVICE_CONFIGW* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    EXPECT_EQ(cfg->dwServiceType, 0x110u);
    EXPECT_EQ(cfg->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(cfg->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(_wcsicmp(cfg->lpBinaryPathName, (L"\"" + svc.file(L"Keelhouse.exe") + L"\"").c_str()), 0)
        << narrow(cfg->lpBinaryPathName);
    CloseServiceHandle(h);
    CloseServiceHandle(scm);

    ASSERT_EQ(svc.sim(L"set model VKB4"), 0);
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << narrow(svc.debugLog());
    EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(svc.waitForLog(L"ModelName:VKB4 BoardVersion:QM-T10-MB-A1"));

    for (const wchar_t* step : {L"press 0", L"press 2", L"release 0", L"status 0x0", L"status 0x80000000"})
        ASSERT_EQ(svc.sim(step), 0) << narrow(step);
    ASSERT_TRUE(svc.waitForLog(L"btnEventIndex(xml configued ButtonEvent)=31 btnEvent(press or release)=1"))
        << narrow(svc.debugLog());
    std::vector<std::wstring> lines = svc.debugLines();
    int at = 0;
    for (const wchar_t* ev : {L"=0 btnEvent(press:1 or release:0)=1", L"=2 btnEvent(press:1 or release:0)=1",
                              L"=0 btnEvent(press:1 or release:0)=0", L"=2 btnEvent(press:1 or release:0)=0",
                              L"=31 btnEvent(press:1 or release:0)=1"}) {
        at = findLine(lines, std::wstring(L"Device::onBtnEvent btnEventIndex(xml configued ButtonEvent)") + ev, at);
        ASSERT_GE(at, 0) << "missing or out of order: " << narrow(ev);
    }

    // A user control code reaches the running service without harm.
    EXPECT_TRUE(svc.control(200));

    out.clear();
    ASSERT_TRUE(svc.remove(&out)) << out;
    std::string name = narrow(svc.serviceName());
    EXPECT_EQ(out.rfind("Stopping " + name + ".", 0), 0u) << out;
    EXPECT_NE(out.find(name + " is stopped.\n"), std::string::npos) << out;
    EXPECT_NE(out.find(name + " is removed.\n"), std::string::npos) << out;
    EXPECT_TRUE(svc.waitProcessGone(15000));
    EXPECT_FALSE(svc.readyNow());

    lines = svc.debugLines();
    // Start pending with check point 1 until the start-up stands, then running;
    // the first stop's pending report carries 2.
    std::vector<std::wstring> reports;
    for (const std::wstring& line : lines)
        if (line.rfind(L"ServiceStatus ", 0) == 0)
            reports.push_back(line);
    EXPECT_EQ(reports, (std::vector<std::wstring>{
                           L"ServiceStatus state=2 checkPoint=1 win32ExitCode=0 serviceExitCode=0",
                           L"ServiceStatus state=4 checkPoint=0 win32ExitCode=0 serviceExitCode=0",
                           L"ServiceStatus state=3 checkPoint=2 win32ExitCode=0 serviceExitCode=0",
                           L"ServiceStatus state=1 checkPoint=0 win32ExitCode=0 serviceExitCode=0"}));
    EXPECT_LT(findLine(lines, L"ServiceStatus state=2"), findLine(lines, L"CHVButtonEvent::init success"));
    EXPECT_GT(findLine(lines, L"ServiceStatus state=4"), findLine(lines, L"CHVButtonEvent::init success"));
    at = 0;
    for (const wchar_t* step : {L"ServiceCtrlHandler SERVICE_CONTROL_STOP", L"CHVButtonEvent::unInit enter",
                                L"CHVButtonEvent::unInit exit", L"CloseServiceReadyEvent: enter",
                                L"ServiceStop Entry.", L"ServiceStop Exit."}) {
        at = findLine(lines, step, at);
        ASSERT_GE(at, 0) << "missing or out of order: " << narrow(step);
    }
    std::string journal;
    ASSERT_EQ(svc.sim(L"journal", &journal), 0);
    EXPECT_NE(journal.find("HvnApi_BtnDevice_UnRegister_CallBackFunc(1) -> 1\nHvnApi_BtnDevice_Close() -> 1"),
              std::string::npos)
        << journal;
}

// Once the service reports stopped while its thread still runs, the
// dispatcher returns and the process could end before the stop sequence or
// the service main has logged its last line: the test host holds both
// threads for 2 s after the report and after the service main.
TEST(ServiceEndToEndTest, TheLastLinesAreWrittenBeforeTheProcessEnds)
{
    struct Case {
        const wchar_t* simSetUp;
        bool starts;
        const wchar_t* lastLine;
    };
    const Case cases[] = {
        {L"set model VKB4", true, L"ServiceStop Exit."},
        {L"fail open", false, L"ServiceMain Exit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.simSetUp));
        ServiceHarness svc(L"slowstop");
        ASSERT_TRUE(writeFileBytes(svc.file(L"stopdelay.txt"), "2000"));
        std::string out;
        ASSERT_TRUE(svc.install(&out)) << out;
        ASSERT_EQ(svc.sim(c.simSetUp), 0);
        if (c.starts) {
            ASSERT_TRUE(svc.start());
            ASSERT_TRUE(svc.waitReady()) << svc.logTail();
            ASSERT_TRUE(svc.stop()) << svc.logTail();
        } else {
            ASSERT_TRUE(startEndsStopped(svc)) << svc.logTail();
            ASSERT_TRUE(svc.waitProcessGone(15000)) << svc.logTail();
        }
        std::vector<std::wstring> lines = svc.debugLines();
        int stopped = findLine(lines, L"ServiceStatus state=1 ");
        ASSERT_GE(stopped, 0) << svc.logTail();
        EXPECT_GT(findLine(lines, c.lastLine, stopped), stopped) << svc.logTail();
        EXPECT_LT(findLine(lines, L"runServiceDispatcher"), 0) << svc.logTail();
        ASSERT_TRUE(removeStopped(svc));
    }
}

// A shutdown only reports stopped: the service thread stays in its poll, and
// the program must not wait for it before it ends.
TEST(ServiceEndToEndTest, AfterAShutdownTheProgramDoesNotWaitForTheServiceThread)
{
    ServiceHarness svc(L"shutdown");
    ASSERT_TRUE(writeFileBytes(svc.file(L"shutdowncode.txt"), "201"));
    ASSERT_TRUE(svc.install());
    ASSERT_EQ(svc.sim(L"set model VKB4"), 0);
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    svc.control(201); // its answer may be lost with the process
    ASSERT_TRUE(waitFor([&] { return svc.state() == SERVICE_STOPPED; }, 15000)) << svc.logTail();
    ASSERT_TRUE(svc.waitProcessGone(30000)) << svc.logTail();
    std::wstring log = svc.debugLog();
    EXPECT_NE(log.find(L"ServiceCtrlHandler SERVICE_CONTROL_SHUTDOWN"), std::wstring::npos) << svc.logTail();
    EXPECT_EQ(log.find(L"runServiceDispatcher"), std::wstring::npos) << svc.logTail();
    ASSERT_TRUE(removeStopped(svc));
}

TEST(ServiceEndToEndTest, StartFailuresStopTheServiceWithoutReadyEvent)
{
    struct Case {
        const wchar_t* simSetUp;
        const wchar_t* errorText;
        const char* notCalled;
        DWORD failedStep; // the service-specific exit code
    };
    const Case cases[] = {
        {L"set model \"\"", L"Keelhouse start failed. Because it could not get device model name.",
         "HvnApi_BtnDevice_Open", 2},
        {L"fail open", L"Keelhouse start failed. Because it could not open button device.",
         "HvnApi_BtnDevice_Register_CallBackFunc", 8},
        {L"fail register",
         L"Keelhouse start failed. Because it could not register button device callback function.",
         "HvnApi_BtnDevice_UnRegister_CallBackFunc", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.simSetUp));
        ServiceHarness svc(L"fail");
        ASSERT_EQ(svc.sim(c.simSetUp), 0);
        ASSERT_TRUE(svc.install());
        EXPECT_TRUE(startEndsStopped(svc));
        // What "sc query" shows: stopped, with the failed step as the service's own code.
        SERVICE_STATUS st = svc.status();
        EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
        EXPECT_EQ(st.dwServiceSpecificExitCode, c.failedStep);
        EXPECT_EQ(svc.debugLog().find(L"ServiceStatus state=4"), std::wstring::npos) << "reported running";
        EXPECT_TRUE(svc.waitProcessGone(15000));
        EXPECT_FALSE(svc.readyNow());
        EXPECT_NE(svc.errorLog().find(c.errorText), std::wstring::npos) << narrow(svc.errorLog());
        EXPECT_NE(svc.debugLog().find(L"void ServiceStart GloabInit failed."), std::wstring::npos);
        std::string journal;
        svc.sim(L"journal", &journal);
        EXPECT_EQ(journal.find(c.notCalled), std::string::npos) << journal;
        // Nothing to stop: remove only deletes.
        std::string out;
        ASSERT_TRUE(removeStopped(svc, &out));
        EXPECT_EQ(out.find("Stopping"), std::string::npos) << out;
    }
}

// The test host's command line, which takes a service name.
TEST(ServiceEndToEndTest, CommandLineSwitches)
{
    ServiceHarness svc(L"cmd");
    struct Case {
        std::wstring args;
        long exitCode;
        bool installed;
    };
    const Case cases[] = {
        {L"-help", ERROR_INVALID_PARAMETER, false},
        {L"-", ERROR_INVALID_PARAMETER, false},
        {L"/INSTALL " + svc.serviceName(), 0, true},
        {L"/REMOVE " + svc.serviceName(), 0, false},
        {L"-Install " + svc.serviceName(), 0, true},
        {L"-remove " + svc.serviceName(), 0, false},
        {L"-install bad\\name", ERROR_INVALID_PARAMETER, false},
        // Not "install" without a dash: outside the service manager the
        // dispatcher would take over another test's service start.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.args));
        std::string out;
        EXPECT_EQ(svc.runService(c.args, &out), c.exitCode) << out;
        EXPECT_EQ(svc.exists(), c.installed) << out;
    }
}

// The program path the service manager holds for NAME, without its quotes;
// "<none>" when there is no such service.
std::wstring registeredProgram(const std::wstring& name)
{
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE h = scm ? OpenServiceW(scm, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    std::wstring path = L"<none>";
    std::vector<BYTE> buf(8192);
    DWORD need = 0;
    if (h && QueryServiceConfigW(h, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), 8192, &need)) {
        path = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data())->lpBinaryPathName;
        if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
            path = path.substr(1, path.size() - 2);
    }
    if (h)
        CloseServiceHandle(h);
    if (scm)
        CloseServiceHandle(scm);
    return path;
}

// -install and -remove say in one line what they did and end non-zero when
// they did not do what was asked: an install over the same program's entry
// is already done; one from a moved folder points the entry at the new
// program (also while the old one runs), unless users could change that
// program; nothing to remove is a failure.
TEST(ServiceEndToEndTest, InstallAndRemoveSayWhatTheyDid)
{
    ServiceHarness svc(L"again");
    kh_test::ScratchDir moved(L"svc_moved");
    const std::wstring name = svc.serviceName();
    const std::wstring original = svc.file(L"Keelhouse.exe");
    const std::wstring movedExe = moved.file(L"Keelhouse.exe");
    ASSERT_TRUE(CopyFileW(original.c_str(), movedExe.c_str(), FALSE));
    // A copy where users may write: pointing the system account's service
    // there would let any of them swap its program.
    kh_test::ScratchDir open(L"svc_open");
    const std::wstring openExe = open.file(L"Keelhouse.exe");
    ASSERT_TRUE(CopyFileW(original.c_str(), openExe.c_str(), FALSE));
    ASSERT_TRUE(writeFileBytes(open.file(L"filesecurity.txt"),
                               kh_test::utf8(open.path()) + "|O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)\r\n"));
    struct Step {
        const char* what;
        const std::wstring& program;
        const wchar_t* verb;
        long exitCode;
        std::wstring says;
        std::wstring registered;
    };
    const Step steps[] = {
        {"nothing to remove", original, L"-remove ", ERROR_SERVICE_DOES_NOT_EXIST, name + L" is not installed.\n",
         L"<none>"},
        {"install", original, L"-install ", 0, name + L" is installed.\n", original},
        {"install again", original, L"-install ", 0, name + L" is already installed from " + original + L".\n",
         original},
        {"install from a folder users may write", openExe, L"-install ", ERROR_ACCESS_DENIED,
         name + L" stays installed from " + original + L": " + openExe +
             L" cannot take its place, the program folder is writable by non-administrators.\n",
         original},
        {"install from a moved folder", movedExe, L"-install ", 0,
         name + L" is now installed from " + movedExe + L" (it was from " + original + L").\n", movedExe},
        {"install again from there", movedExe, L"-install ", 0,
         name + L" is already installed from " + movedExe + L".\n", movedExe},
        {"remove", movedExe, L"-remove ", 0, name + L" is removed.\n", L"<none>"},
        {"remove again", original, L"-remove ", ERROR_SERVICE_DOES_NOT_EXIST, name + L" is not installed.\n",
         L"<none>"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::string out;
        EXPECT_EQ(svc.run(s.program, s.verb + name, &out), s.exitCode) << out;
        EXPECT_EQ(out, narrow(s.says));
        EXPECT_EQ(narrow(registeredProgram(name)), narrow(s.registered));
    }

    // Moved while the old program runs: the entry follows at once, the
    // running service goes on until it is started again.
    ASSERT_TRUE(svc.install());
    ASSERT_EQ(svc.sim(L"set model VKB4"), 0);
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << svc.logTail();
    std::string out;
    EXPECT_EQ(svc.run(movedExe, L"-install " + name, &out), 0) << out;
    EXPECT_EQ(out, narrow(name + L" is now installed from " + movedExe + L" (it was from " + original +
                          L"); the running service keeps the old program until it is started again.\n"));
    EXPECT_EQ(narrow(registeredProgram(name)), narrow(movedExe));
    EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(svc.stop()) << svc.logTail();
}

// The shipped program knows only "-install" and "-remove" of "Keelhouse":
// no switch, word or name of a caller's reaches the service manager.
TEST(ServiceEndToEndTest, ProductCommandLineRefusesEverythingButItsTwoSwitches)
{
    ServiceHarness svc(L"product");
    ASSERT_TRUE(svc.install()); // another service, which the product must not touch
    const std::wstring product = svc.file(L"KeelhouseProduct.exe");
    ASSERT_TRUE(CopyFileW((kh_test::binDir() + L"\\Keelhouse.exe").c_str(), product.c_str(), FALSE));
    const std::wstring other = svc.serviceName();
    const std::wstring cases[] = {
        L"-help", L"-", L"/", L"install", L"remove", L"-install /quiet", L"-install " + other,
        L"-remove " + other, L"/REMOVE " + other, L"x -remove " + other, L"-remove -remove", L"-install extra words",
        L"-uninstall", L"--install",
    };
    for (const std::wstring& args : cases) {
        SCOPED_TRACE(narrow(args));
        std::string out;
        EXPECT_NE(svc.run(product, args, &out), 0);
        EXPECT_NE(out.find("usage: Keelhouse.exe [-install | -remove]"), std::string::npos) << out;
        EXPECT_TRUE(svc.exists());
    }
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE left = OpenServiceW(scm, L"Keelhouse", SERVICE_QUERY_STATUS);
    EXPECT_EQ(left, nullptr) << "a refused command line installed the product's service";
    if (left)
        CloseServiceHandle(left);

    // Its own two switches, in either case and form.
    struct Step {
        const wchar_t* args;
        const char* says;
        bool installed;
    } steps[] = {{L"-install", "Keelhouse is installed.", true},
                 {L"/REMOVE", "Keelhouse is removed.", false},
                 {L"/Install", "Keelhouse is installed.", true},
                 {L"-remove", "Keelhouse is removed.", false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(narrow(s.args));
        std::string out;
        EXPECT_EQ(svc.run(product, s.args, &out), 0);
        EXPECT_NE(out.find(s.says), std::string::npos) << out;
        SC_HANDLE h = OpenServiceW(scm, L"Keelhouse", SERVICE_QUERY_STATUS);
        EXPECT_EQ(h != nullptr, s.installed);
        if (h)
            CloseServiceHandle(h);
    }
    CloseServiceHandle(scm);
    EXPECT_TRUE(svc.exists());
}

TEST(ServiceEndToEndTest, SimulatorCommandLine)
{
    ServiceHarness svc(L"sim");
    struct Case {
        const wchar_t* args;
        long exitCode;
    };
    const Case bad[] = {
        {L"", 2},          {L"bogus", 2},           {L"press 32", 2},      {L"press x", 2},
        {L"status 0x1G", 2}, {L"status 4294967296", 2}, {L"nvram 256 1", 2},  {L"ec set 1 0x100", 2},
        {L"fail nothing", 2}, {L"set colour red", 2},  {L"journal extra", 2}, {L"set model", 2},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(narrow(c.args));
        std::string out;
        EXPECT_EQ(svc.sim(c.args, &out), c.exitCode);
        EXPECT_NE(out.find("hvnsim: "), std::string::npos) << out;
    }
    std::string out;
    ASSERT_EQ(svc.sim(L"ec set 0x60 129"), 0);
    ASSERT_EQ(svc.sim(L"ec get 96", &out), 0);
    EXPECT_EQ(out, "0x81\n");
    ASSERT_EQ(svc.sim(L"nvram 0xE1 0x40"), 0);
    ASSERT_EQ(svc.sim(L"fail Read_NVRAM"), 0);
    ASSERT_EQ(svc.sim(L"heal read"), 0);
    ASSERT_EQ(svc.sim(L"show", &out), 0);
    EXPECT_NE(out.find("nvram[0xE1] 0x40"), std::string::npos) << out;
    EXPECT_NE(out.find("failing 0x00000000"), std::string::npos) << out;
    ASSERT_EQ(svc.sim(L"reset"), 0);
    ASSERT_EQ(svc.sim(L"ec get 0x60", &out), 0);
    EXPECT_EQ(out, "0x00\n");
}

} // namespace
