#include "DevconTable.h"
#include "StandinTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using touch_test::ToolFolder;

namespace {

// Call records hold UTF-8, so wide expectations are converted before they are compared.
std::string u8(const std::wstring& w)
{
    return toolrecord::toUtf8(w);
}

} // namespace

// The customization tool reads back exactly what the escaped command line carries.
TEST(StandinTools, TailorboxReadsEscapedValuesBackExactly)
{
    ToolFolder tools({L"Tailorbox.exe"});
    struct Case {
        std::wstring commandLine;
        long exitCode;
        std::wstring appPath, appParameter;
    };
    // The third case hides a second key inside apppath with escaped quotes; it stays part of the
    // path and the real appparameter is still p. A bare quote inside a value, or an unknown escape
    // such as \x, makes the tool exit with 2.
    const Case cases[] = {
        {L"\"apppath\":\"C:\\\\Program Files\\\\Tool\u00e9.exe\",\"appparameter\":\"-x \\\"a b\\\"\"", 0,
         L"C:\\Program Files\\Tool\u00e9.exe", L"-x \"a b\""},
        {L"\"apppath\":\"C:\\\\dir\\\\\",\"appparameter\":\"\"", 0, L"C:\\dir\\", L""},
        {L"\"apppath\":\"a\\\",\\\"appparameter\\\":\\\"evil\",\"appparameter\":\"p\"", 0,
         L"a\",\"appparameter\":\"evil", L"p"},
        {L"\"apppath\":\"a\"b\",\"appparameter\":\"\"", 2, L"", L""},
        {L"\"apppath\":\"a\\x\",\"appparameter\":\"\"", 2, L"", L""},
    };
    for (const Case& c : cases) {
        // Each case removes the previous record so that exactly one call is read back.
        DeleteFileW(tools.file(L"Tailorbox.calls.txt").c_str());
        EXPECT_EQ(kh_test::runProgram(tools.file(L"Tailorbox.exe"), c.commandLine), c.exitCode);
        auto calls = tools.calls(L"Tailorbox");
        ASSERT_EQ(calls.size(), 1u);
        // The raw command line is recorded even when it is malformed, next to the error.
        EXPECT_EQ(calls[0]["params"], u8(c.commandLine));
        if (c.exitCode == 0) {
            EXPECT_EQ(calls[0]["apppath"], u8(c.appPath));
            EXPECT_EQ(calls[0]["appparameter"], u8(c.appParameter));
        } else {
            EXPECT_EQ(calls[0]["error"], "malformed command line");
        }
    }
}

// Started with an application name a tool sees its parameters alone; started
// through a whole command line it drops its own name.
TEST(StandinTools, KeycaddyRecordsItsParameters)
{
    ToolFolder tools({L"Keycaddy.exe"});
    const std::wstring exe = tools.file(L"Keycaddy.exe");
    // With an application name the whole argument string is the parameters, even a part that looks
    // like a path.
    EXPECT_EQ(kh_test::runProgram(exe, L"C:\\a b\\c.exe/x \"y\""), 0);
    // Through a whole command line the quoted name and the spaces after it are dropped, so two
    // spaces still give "/layout de".
    EXPECT_EQ(kh_test::runProgram(L"", L"\"" + exe + L"\"  /layout de"), 0);
    EXPECT_EQ(kh_test::runProgram(exe, L""), 0);
    auto calls = tools.calls(L"Keycaddy");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["params"], "C:\\a b\\c.exe/x \"y\"");
    EXPECT_EQ(calls[1]["params"], "/layout de");
    EXPECT_EQ(calls[2]["params"], "");
    EXPECT_EQ(touch_test::lower(calls[0]["desktop"]), "winsta0\\default");
}

TEST(StandinTools, SightboxAnswersOrientationAndSwitchesPower)
{
    ToolFolder tools({L"Sightbox.exe"});
    const std::wstring exe = tools.file(L"Sightbox.exe");
    // With no settings file the orientation answer, which is the exit code, is 0; orientation=270
    // makes the exit code 270, and that exit is recorded too.
    EXPECT_EQ(kh_test::runProgram(exe, L"/GetOrientation"), 0);
    tools.write(L"Sightbox.settings.txt", "orientation=270\r\n");
    EXPECT_EQ(kh_test::runProgram(exe, L"/GetOrientation"), 270);
    EXPECT_EQ(kh_test::runProgram(exe, L"/Power off"), 0);
    EXPECT_EQ(toolrecord::readSettings(tools.file(L"Sightbox.state.txt"))["power"], "off");
    EXPECT_EQ(kh_test::runProgram(exe, L"/Power on"), 0);
    EXPECT_EQ(toolrecord::readSettings(tools.file(L"Sightbox.state.txt"))["power"], "on");
    // The verb is matched with its case, so "/power on" exits with 1 but is still recorded as the
    // fifth call.
    EXPECT_EQ(kh_test::runProgram(exe, L"/power on"), 1);
    auto calls = tools.calls(L"Sightbox");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1]["exit"], "270");
    EXPECT_EQ(calls[4]["params"], "/power on");
}

// The device console through the command interpreter, as the service runs it.
TEST(StandinTools, DevconKeepsItsDeviceTable)
{
    ToolFolder tools({L"devcon.exe"});
    tools.write(L"devcon.devices.txt", "ROOT\\TOUCH\\0001=running\r\nHID\\VID_0EEF&PID_C001=disabled\r\n");
    const std::wstring out = tools.file(L"out.txt");
    auto run = [&](const std::wstring& args) {
        // cmd /C strips the outermost pair of quotes, so the inner quotes around the program and
        // the output file survive, and a quoted "&" in an id is not taken as a command separator.
        return kh_test::runProgram(L"", L"cmd.exe /C \"\"" + tools.file(L"devcon.exe") + L"\" " + args + L" > \"" +
                                            out + L"\"\"");
    };
    // A lower-case id finds ROOT\TOUCH\0001, so the table lookup ignores case.
    run(L"status \"root\\touch\\0001\"");
    EXPECT_NE(kh_test::readFileBytes(out).find("Driver is running."), std::string::npos);
    run(L"disable \"ROOT\\TOUCH\\0001\"");
    run(L"status \"ROOT\\TOUCH\\0001\"");
    EXPECT_NE(kh_test::readFileBytes(out).find("Device is disabled."), std::string::npos);
    run(L"enable \"HID\\VID_0EEF&PID_C001\"");
    run(L"status \"HID\\VID_0EEF&PID_C001\"");
    EXPECT_NE(kh_test::readFileBytes(out).find("Driver is running."), std::string::npos);
    run(L"status \"USB\\NONE\"");
    EXPECT_NE(kh_test::readFileBytes(out).find("No matching devices found."), std::string::npos);
    auto calls = tools.calls(L"devcon");
    // All six runs are recorded, the lookup of a device that is not in the table among them; the
    // enable is the fourth.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3]["verb"], "enable");
    EXPECT_EQ(calls[3]["id"], "HID\\VID_0EEF&PID_C001");
}

// Tests read the table while the service switches devices: a reader that
// holds the table open, or polls it, never makes a switch fail, and never
// sees half a table.
TEST(StandinTools, DevconSwitchesWhileItsTableIsRead)
{
    ToolFolder tools({L"devcon.exe"});
    const std::wstring path = tools.file(L"devcon.devices.txt");
    tools.write(L"devcon.devices.txt", "ROOT\\TOUCH\\0001=running\r\nHID\\VID_0EEF&PID_C001=disabled\r\n");
    auto devcon = [&](const wchar_t* verb) {
        return kh_test::runProgram(tools.file(L"devcon.exe"),
                                   L"devcon.exe " + std::wstring(verb) + L" \"ROOT\\TOUCH\\0001\"");
    };
    auto first = [&] {
        std::vector<devcontable::Device> devices = devcontable::parse(devcontable::readFile(path));
        // Anything other than the two devices written above counts as a torn read.
        return devices.size() == 2 ? devices[0].state : std::string("torn");
    };

    // The handle shares read, write and delete, so it stands for a reader that keeps the table
    // open while devcon replaces it.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(devcon(L"disable"), 0) << "a reader holds the table open";
    CloseHandle(held);
    EXPECT_EQ(first(), "disabled");

    std::atomic<bool> done(false);
    std::atomic<int> reads(0), torn(0);
    std::thread reader([&] {
        while (!done) {
            if (first() == "torn")
                ++torn;
            ++reads;
            Sleep(1);
        }
    });
    // The runs alternate starting with enable, so run 19 is a disable and the table ends disabled.
    for (int i = 0; i < 20; ++i) {
        const wchar_t* verb = i % 2 == 0 ? L"enable" : L"disable";
        EXPECT_EQ(devcon(verb), 0) << i;
    }
    done = true;
    reader.join();
    // At least one read has to overlap the switches, or the count of torn reads proves nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first(), "disabled");
}
