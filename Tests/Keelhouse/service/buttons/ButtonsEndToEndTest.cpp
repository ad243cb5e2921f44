// The real service under Wine: a press through hvnsim runs the assigned
// program on the desktop, on the logon screen and through the Fn layer.
#include "ButtonsTestSupport.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

using kh_buttons_test::Record;
using kh_buttons_test::RecorderCopy;
using kh_buttons_test::seesOnly;
using kh_buttons_test::utf8;

namespace {

const wchar_t kCurrent[] = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\";

// A current assignment of button 2 (status bit 1 on the simulated device) in
// the local-machine hive, removed again with the object.
class Assignment {
public:
    Assignment(const wchar_t* env, const std::wstring& path, const std::wstring& param)
        : m_key(std::wstring(kCurrent) + env + L"\\Button2")
    {
        kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, m_key, 0x06, L"Program", path, param);
    }
    ~Assignment() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str()); }
    Assignment(const Assignment&) = delete;
    Assignment& operator=(const Assignment&) = delete;

private:
    std::wstring m_key;
};

TEST(ButtonsEndToEndTest, PressRunsTheAssignedProgramInEachWorkEnvironment)
{
    kh_test::ServiceHarness svc(L"buttons");
    ASSERT_TRUE(svc.copyIn(L"Lampwick.exe"));
    RecorderCopy normal(svc.folder(), L"E2eN"), winlogon(svc.folder(), L"E2eW"), fn(svc.folder(), L"E2eF");
    const std::wstring params = L"/open \"C:\\a b\\c.txt\" x/y";
    Assignment n(L"Normal", normal.exe(), params), w(L"Winlogon", winlogon.exe(), L"/logon"),
        f(L"Fn", fn.exe(), L"");
    // On the logon screen it runs as the system account: the administrator's pair.
    ASSERT_TRUE(svc.addAdminPair(0x06, winlogon.exe(), L"/logon"));

    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
    EXPECT_TRUE(svc.waitForLog(L"FuncMgr::init success"));

    // Normal desktop: the parameters are the program's whole command line.
    ASSERT_EQ(svc.sim(L"press 1"), 0);
    ASSERT_EQ(svc.sim(L"release 1"), 0);
    std::vector<Record> runs = normal.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
    EXPECT_TRUE(seesOnly(runs[0], normal.exe(), params)) << runs[0]["commandline"];
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\default");

    // Fn held (button 3, status bit 2): the Fn assignment runs. The words go
    // in at once, well inside the second after which the layer switches off.
    {
        hvnsim::State sim;
        ASSERT_TRUE(sim.open(svc.simName()));
        for (DWORD word : {0x4u, 0x6u, 0x4u, 0x0u})
            ASSERT_TRUE(sim.pushStatus(word));
    }
    EXPECT_EQ(fn.waitRuns(1).size(), 1u) << utf8(svc.debugLog());

    // Logon screen: the Winlogon assignment through the launcher.
    {
        kh_buttons_test::LogonScreen logon;
        ASSERT_TRUE(logon.up());
        ASSERT_EQ(svc.sim(L"press 1"), 0);
        ASSERT_EQ(svc.sim(L"release 1"), 0);
        runs = winlogon.waitRuns(1);
        ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
        EXPECT_TRUE(seesOnly(runs[0], winlogon.exe(), L"/logon")) << runs[0]["commandline"];
        EXPECT_EQ(runs[0]["desktop"], "winsta0\\winlogon");
    }
    EXPECT_EQ(normal.runs().size(), 1u);
    EXPECT_TRUE(svc.stop());
}

// A hot key pressed under the Fn layer gets its key-up although the layer
// switched itself off while both buttons were still held.
TEST(ButtonsEndToEndTest, HotKeyHeldUnderFnGetsItsKeyUpAfterTheLayerTimesOut)
{
    kh_test::ServiceHarness svc(L"fnkeys");
    RecorderCopy tool(svc.folder(), L"E2eKeys");
    const std::wstring key = std::wstring(kCurrent) + L"Fn\\Button2";
    ASSERT_TRUE(kh_buttons_test::writeFuncRecord(HKEY_LOCAL_MACHINE, key, 0x0C, L"Hot Key", tool.exe(),
                                                 L"17,0,0,0,67,1,1"));
    struct Cleanup {
        std::wstring key;
        ~Cleanup() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    } cleanup{key};
    ASSERT_TRUE(svc.addAdminPair(0x0C, tool.exe(), L"17,0,0,0,67,1,1"));
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());

    hvnsim::State sim;
    ASSERT_TRUE(sim.open(svc.simName()));
    // Fn (status bit 2), then button 2 (bit 1) inside the layer's second.
    ASSERT_TRUE(sim.pushStatus(0x4));
    ASSERT_TRUE(sim.pushStatus(0x6));
    std::vector<Record> runs = tool.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
    EXPECT_EQ(runs[0]["commandline"], "17,0,0,0,67,0"); // key-down
    ASSERT_TRUE(svc.waitForLog(L"CWorkEnvironment::checkFnEnableFlags weType=0 FnFlag=false"))
        << utf8(svc.debugLog());
    ASSERT_TRUE(sim.pushStatus(0x4)); // button 2 let go, Fn still held
    runs = tool.waitRuns(2);
    ASSERT_EQ(runs.size(), 2u) << "no key-up\n" << utf8(svc.debugLog());
    EXPECT_EQ(runs[1]["commandline"], "17,0,0,0,67,1"); // key-up
    ASSERT_TRUE(sim.pushStatus(0x0));
    EXPECT_TRUE(svc.stop());
}

// The Fn layer's window is counted from each press: a tap shortly before a
// held Fn leaves the held press its whole 1,000-1,500 ms. On QM-T10 button 1
// (status bit 0) has Volume, and Brightness under Fn; Fn is bit 2.
TEST(ButtonsEndToEndTest, FnLayerWindowCountsFromEachPress)
{
    kh_test::ServiceHarness svc(L"fnwindow");
    kh_test::LogTailOnFailure tail(svc);
    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady());

    hvnsim::State sim;
    ASSERT_TRUE(sim.open(svc.simName()));
    // The sleeps are the user's timing: a 600 ms tap, 300 ms apart from a
    // hold, and button 1 pressed 400 ms into the hold.
    ASSERT_TRUE(sim.pushStatus(0x4));
    Sleep(600);
    ASSERT_TRUE(sim.pushStatus(0x0));
    Sleep(300);
    ASSERT_TRUE(sim.pushStatus(0x4));
    Sleep(400);
    ASSERT_TRUE(sim.pushStatus(0x5));
    ASSERT_TRUE(sim.pushStatus(0x4));
    const std::wstring lowered = L"CWorkEnvironment::checkFnEnableFlags weType=0 FnFlag=false";
    ASSERT_TRUE(svc.waitForLog(lowered)) << "the Fn layer was never lowered while Fn was held";
    ASSERT_TRUE(sim.pushStatus(0x0));

    // Lines with their time of day in milliseconds.
    std::vector<std::pair<long, std::wstring>> lines;
    std::wstring log = svc.debugLog();
    for (size_t pos = 0, end; pos < log.size(); pos = end + 1) {
        end = log.find(L'\n', pos);
        if (end == std::wstring::npos)
            end = log.size();
        std::wstring raw = log.substr(pos, end - pos);
        int h = 0, m = 0, sec = 0, ms = 0;
        size_t body = raw.find(L"  ");
        if (body != std::wstring::npos && swscanf(raw.c_str(), L"%*d-%*d-%*d %d:%d:%d:%d", &h, &m, &sec, &ms) == 4)
            lines.emplace_back(((h * 60L + m) * 60L + sec) * 1000L + ms, raw.substr(body + 2));
    }
    auto presses = [&](const std::wstring& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::pair<long, std::wstring>& l) {
            return l.second.find(text) == 0 && l.second.find(L" btnEvent=1") != std::wstring::npos;
        });
    };
    EXPECT_EQ(presses(L"FuncMgr::onBtnEvent FunctionCode=0x000b Name=Brightness"), 1) << "the Fn layer's function";
    EXPECT_EQ(presses(L"FuncMgr::onBtnEvent FunctionCode=0x0005 Name=Volume"), 0) << "the normal function";

    std::vector<long> raised;
    long loweredAt = -1;
    for (const auto& l : lines) {
        if (l.second.find(L"Func0003Fn::onBtnEvent press, set weType=0 FnFlag=true") == 0)
            raised.push_back(l.first);
        else if (l.second.find(lowered) == 0 && loweredAt < 0)
            loweredAt = l.first;
    }
    ASSERT_EQ(raised.size(), 2u);
    long held = loweredAt - raised[1];
    // The reset thread's own waits may run a little late on a loaded machine;
    // an extra half-second sighting would not fit.
    EXPECT_GE(held, 1000) << "lowered " << held << " ms after the held press";
    EXPECT_LE(held, 1700) << "lowered " << held << " ms after the held press";
    EXPECT_TRUE(svc.stop());
}

} // namespace
