#include "LampwickArgs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(LampwickArgs, SplitsAfterTheProgramEvenWhenPathOrParametersHoldSlashes)
{
    kh_test::ScratchDir dir(L"lampwick");
    const std::wstring d = dir.path();
    // A folder named like a program, and a folder named like the program.
    CreateDirectoryW((d + L"\\v.exe").c_str(), nullptr);
    CreateDirectoryW((d + L"\\tool").c_str(), nullptr);
    ASSERT_TRUE(kh_test::writeFileBytes(d + L"\\tool.exe", "x"));
    ASSERT_TRUE(kh_test::writeFileBytes(d + L"\\v.exe\\tool.exe", "x"));
    std::wstring fwd = d;
    for (wchar_t& c : fwd)
        if (c == L'\\')
            c = L'/';

    struct Case {
        std::wstring argument;
        bool ok;
        std::wstring application;
        std::wstring parameters;
    } cases[] = {
        {d + L"\\tool.exe/", true, d + L"\\tool.exe", L""},
        {d + L"\\tool.exe", true, d + L"\\tool.exe", L""},
        {d + L"\\tool.exe//SelfControl enable /Mute 1", true, d + L"\\tool.exe", L"/SelfControl enable /Mute 1"},
        {d + L"\\tool.exe/a/b.exe/", true, d + L"\\tool.exe", L"a/b.exe/"},
        {fwd + L"/tool.exe/x y", true, fwd + L"/tool.exe", L"x y"},
        {fwd + L"/v.exe/tool.exe//p", true, fwd + L"/v.exe/tool.exe", L"/p"},
        {d + L"\\tool/x", false, L"", L""},
        {d + L"\\missing.exe/x", false, L"", L""},
        {L"", false, L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring app, params;
        EXPECT_EQ(splitLauncherArgument(c.argument, &app, &params), c.ok) << c.argument;
        if (c.ok) {
            EXPECT_EQ(app, c.application) << c.argument;
            EXPECT_EQ(params, c.parameters) << c.argument;
        }
    }
}
