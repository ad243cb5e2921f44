#include "SystemStartPolicy.h"

#include <gtest/gtest.h>

namespace {

const AppPathRoots kRoots{L"C:", L"C:\\svc", L"C:\\windows"};

TEST(SystemStartPolicy, ExpandsOnlyTheFirstPlaceholderKindPresent)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"%SystemRoot%\\system32\\osk.exe", L"C:\\windows\\system32\\osk.exe"},
        {L"%InstallPath%\\a.exe %InstallPath%", L"C:\\svc\\a.exe C:\\svc"},
        // HomeDrive wins; the other kinds stay as written.
        {L"%HomeDrive%\\x\\%SystemRoot%\\%InstallPath%", L"C:\\x\\%SystemRoot%\\%InstallPath%"},
        {L"%InstallPath%\\%SystemRoot%", L"C:\\svc\\%SystemRoot%"},
        {L"%systemroot%\\a.exe", L"%systemroot%\\a.exe"}, // case-sensitive
        {L"D:\\plain.exe", L"D:\\plain.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandAppPathPlaceholders(c.text, kRoots), c.expanded) << c.text;
}

TEST(SystemStartPolicy, AcceptsOnlyTheServiceFolderAndListedAppPaths)
{
    const std::vector<std::wstring> listed = {L"%SystemRoot%\\system32\\osk.exe", L"%InstallPath%\\tools\\kb.exe",
                                              L"%HomeDrive%\\Apps\\cam.exe", L"D:\\Vendor\\app.exe", L""};
    struct Case {
        const wchar_t* program;
        bool allowed;
    } cases[] = {
        {L"C:\\svc\\Tool.exe", true},
        {L"c:\\SVC\\tool.exe", true},
        {L"C:/svc/tool.exe", true},
        {L"C:\\svc\\sub\\..\\tool.exe", true},
        {L"C:\\svc\\sub\\tool.exe", false},   // below the folder, not in it
        {L"C:\\svc\\..\\evil.exe", false},
        {L"C:\\svcx\\tool.exe", false},
        {L"C:\\svc", false},
        {L"C:\\svc\\", false},
        {L"C:\\Windows\\System32\\OSK.EXE", true},
        {L"C:\\svc\\tools\\kb.exe", true},
        {L"C:\\Apps\\cam.exe", true},
        {L"d:\\vendor\\APP.exe", true},
        {L"D:\\Vendor\\app.exe.bak", false},
        {L"D:\\Vendor\\other.exe", false},
        {L"C:\\Users\\u\\evil.exe", false},  // a user-hive assignment's own program
        {L"%SystemRoot%\\system32\\osk.exe", false}, // the literal text is not that path
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemStartPolicy::isAdminControlled(c.program, L"C:\\svc", listed, kRoots), c.allowed)
            << c.program;
}

} // namespace
