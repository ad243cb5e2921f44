/*
 * Checks splitLauncherArgument against real files in a scratch folder, including a folder named
 * "v.exe" that holds its own tool.exe. Each argument either splits into the program and everything
 * after the slash that ends it, or is refused. Accepted cases must all name the same
 * backslash-spelled tool.exe, whatever parameters follow.
 */
#include "LampwickArgs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// The program is the full path before the first "/"; an argument that could
// be read as another program is refused.
TEST(LampwickArgs, SplitsAtTheFirstSlashAndRefusesWhatReadsTwoWays)
{
    kh_test::ScratchDir dir(L"lampwick");
    const std::wstring d = dir.path();
    // With this folder beside tool.exe, "v.exe/tool.exe" names an existing file whether the split
    // falls at the first or the second slash, so it is refused.
    CreateDirectoryW((d + L"\\v.exe").c_str(), nullptr);
    CreateDirectoryW((d + L"\\sub").c_str(), nullptr);
    ASSERT_TRUE(kh_test::writeFileBytes(d + L"\\tool.exe", "x"));
    ASSERT_TRUE(kh_test::writeFileBytes(d + L"\\evil.exe", "x"));
    ASSERT_TRUE(kh_test::writeFileBytes(d + L"\\v.exe\\tool.exe", "x"));
    // fwd spells the same folder with forward slashes, so its case names an existing file in a
    // form the split refuses.
    std::wstring fwd = d;
    for (wchar_t& c : fwd)
        if (c == L'\\')
            c = L'/';

    struct Case {
        std::wstring argument;
        bool ok;
        std::wstring parameters;
    } cases[] = {
        {d + L"\\tool.exe/", true, L""},
        {d + L"\\tool.exe", true, L""},
        {d + L"\\tool.exe//SelfControl enable /Mute 1", true, L"/SelfControl enable /Mute 1"},
        {d + L"\\tool.exe/a/b.exe/", true, L"a/b.exe/"},
        {d + L"\\tool.exe/x y \"q\"", true, L"x y \"q\""},
        // The reproduced route: a user's program climbing to an allowed one.
        {d + L"\\evil.exe/..\\tool.exe/", false, L""},
        {d + L"\\tool.exe/..\\evil.exe/p", false, L""},
        {d + L"\\sub\\..\\tool.exe/", false, L""},
        {d + L"\\.\\tool.exe/", false, L""},
        {d + L"\\tool.exe./", false, L""},
        {fwd + L"/tool.exe/x y", false, L""},
        {d + L"\\v.exe/tool.exe//p", false, L""},
        {L"\"" + d + L"\\tool.exe\"/p", false, L""},
        {L"tool.exe/p", false, L""},
        {d + L"\\tool/x", false, L""},
        {d + L"\\missing.exe/x", false, L""},
        {L"", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.argument));
        std::wstring app, params;
        EXPECT_EQ(splitLauncherArgument(c.argument, &app, &params), c.ok);
        if (c.ok) {
            EXPECT_EQ(app, d + L"\\tool.exe");
            // Parameters keep the text after the first slash as written: "tool.exe//SelfControl
            // enable /Mute 1" gives "/SelfControl enable /Mute 1".
            EXPECT_EQ(params, c.parameters);
        }
    }
}
