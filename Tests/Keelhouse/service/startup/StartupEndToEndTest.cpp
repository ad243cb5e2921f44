// The installed service from start to stop: what a person meets when the
// start fails, the order of start-up and clean-up, the configuration events
// and a stop while a started program never ends.
#include "ServiceHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kh_test::ServiceHarness;

namespace {

// Converts each wide character to a char one at a time, so only ASCII text comes through
// unchanged; it is used here for trace labels and failure messages.
std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// A recorder copy beside the service named NAME.exe: what the service starts.
std::wstring placeRecorder(ServiceHarness& svc, const std::wstring& name, DWORD delayMs = 0)
{
    // The copy's result is not checked; a failed copy shows up later as a missing record file.
    std::wstring exe = svc.file(name + L".exe");
    CopyFileW((kh_test::binDir() + L"\\Recorder.exe").c_str(), exe.c_str(), FALSE);
    // The .ini beside the copy carries the requested DelayMs, 0 unless the caller asks for more.
    kh_test::writeFileBytes(svc.file(name + L".ini"), "[Recorder]\r\nDelayMs=" + std::to_string(delayMs) + "\r\n");
    return exe;
}

std::string commandLineOf(const std::wstring& rec)
{
    std::string text = kh_test::readFileBytes(rec);
    // Returns an empty string when the record has no commandline= entry, for example before the
    // recorder has written it.
    size_t at = text.find("commandline=");
    if (at == std::string::npos)
        return std::string();
    size_t end = text.find("\r\n", at);
    // 12 is the length of "commandline=". If no "\r\n" follows, end is npos and end - at - 12
    // becomes a huge count, so substr takes the rest of the text.
    return text.substr(at + 12, end - at - 12);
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
    // Each case gets its own harness and service, so logs and record files from one case cannot
    // satisfy the checks of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.simSetUp));
        ServiceHarness svc(L"startfail");
        std::wstring murmurlet = placeRecorder(svc, L"Murmurlet");
        ASSERT_EQ(svc.sim(c.simSetUp), 0);
        ASSERT_TRUE(svc.install());
        ASSERT_TRUE(svc.start());
        EXPECT_TRUE(kh_test::waitFor([&] { return svc.state() == SERVICE_STOPPED; }, 15000));
        EXPECT_TRUE(svc.waitProcessGone(15000));
        EXPECT_FALSE(svc.readyNow());
        EXPECT_NE(svc.errorLog().find(c.errorText), std::wstring::npos) << narrow(svc.errorLog());
        EXPECT_NE(svc.debugLog().find(c.lastStepLine), std::wstring::npos);
        EXPECT_NE(svc.debugLog().find(L"BOOL GloabUnInit Eixt."), std::wstring::npos);
        std::wstring rec = svc.file(L"Murmurlet.rec");
        // Only the button-device failure expects the user to be told, so only that case waits for
        // the recorder standing in for Murmurlet to run.
        if (c.messageBox) {
            ASSERT_TRUE(kh_test::waitFor([&] { return kh_test::fileExists(rec); }, 10000));
            EXPECT_EQ(commandLineOf(rec), "\"system\" \"Keelhouse\" \"" + narrow(c.errorText) + "\" \"4144\"");
        } else {
            // Gives a recorder that was wrongly started some time to write its record before its
            // absence is asserted.
            Sleep(500);
            EXPECT_FALSE(kh_test::fileExists(rec));
        }
        // The service is removed before the next case installs it again under the same harness
        // name.
        ASSERT_TRUE(svc.remove());
    }
}

} // namespace
