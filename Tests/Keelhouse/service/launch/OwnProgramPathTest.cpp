// The service's one reading of its own path: a path that leaves no room in
// MAX_PATH for the longest name the service joins to its folder is refused,
// in one line naming its length and the limit, by every part that reads it.
#include "CHVLog.h"
#include "GloabInit.h"
#include "MurmurletHelper.h"
#include "OwnProgramPath.h"
#include "SightboxToolHelper.h"
#include "SystemStartPolicy.h"
#include "TestSupport.h"
#include "TouchSwitchUtil.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>

namespace {

// "C:\kk...k" of FOLDER characters, then NAME.
std::wstring programAt(size_t folder, const wchar_t* name)
{
    return L"C:\\" + std::wstring(folder - 3, L'k') + L"\\" + name;
}

} // namespace

TEST(OwnProgramPathTest, APathIsTakenOnlyWhereTheLongestNameBesideItsFolderFits)
{
    struct Case {
        const char* what;
        size_t folder;
        const wchar_t* name;
        size_t limit; // 0: taken
    } cases[] = {
        {"the service's name at the limit", 245, L"Keelhouse.exe", 0},
        {"the service's name one over", 246, L"Keelhouse.exe", 259},
        {"a longer name at MAX_PATH", 237, L"KeelhouseTestHost.exe", 0},
        {"a longer name one over", 238, L"KeelhouseTestHost.exe", 259},
        {"a shorter name: its folder counts", 246, L"K.exe", 251},
        {"a shorter name with the longest folder", 245, L"K.exe", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring program = programAt(c.folder, c.name);
        setOwnProgramPathForTest(program.c_str());
        const OwnProgramPath own = readOwnProgramPath();
        setOwnProgramPathForTest(nullptr);
        if (c.limit == 0) {
            EXPECT_EQ(kh_test::utf8(own.path), kh_test::utf8(program));
            EXPECT_LT(c.folder + wcslen(L"\\Tailorbox.exe"), static_cast<size_t>(MAX_PATH));
            continue;
        }
        EXPECT_TRUE(own.path.empty());
        EXPECT_EQ(own.error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(kh_test::utf8(own.problem), "the program's path is too long (" + std::to_string(program.size()) +
                                                  " characters, at most " + std::to_string(c.limit) + ")");
    }
}

// Each part of the service that reads the program's path logs one line for
// a path over the limit and takes nothing from it.
TEST(OwnProgramPathTest, EveryReaderRefusesAPathOverTheLimitInOneLine)
{
    static kh_test::ScratchDir dir(L"ownpath");
    CHVLog::setSwitchForTest(1);
    ASSERT_TRUE(gLog.init(LOG_FOLDER_GIVEN, L"ownpath.log", dir.path().c_str(), LOG_CAP_DEBUG));
    const std::wstring log = dir.file(L"ownpath.log");
    const std::wstring deep = programAt(286, L"Keelhouse.exe");
    ASSERT_EQ(deep.size(), 300u);
    struct Case {
        const wchar_t* caller;
        std::function<bool()> takesAPath;
    } cases[] = {
        {L"initKeelhouseFilePath", [] { return initKeelhouseFilePath(); }},
        {L"SightboxToolHelper::SightboxToolHelper", [] { return !SightboxToolHelper().m_toolPath.empty(); }},
        {L"TouchSwitchUtil::getHvnDevcon",
         [] {
             std::wstring devcon, folder;
             return TouchSwitchUtil::getHvnDevcon(devcon, folder);
         }},
        {L"MurmurletHelper::pop",
         [] {
             MurmurletHelper::pop(L"a text");
             return false;
         }},
        {L"SystemStartPolicy::isOwnProgram",
         [] {
             SystemCommand command;
             SystemStartPolicy::configured(0x04, L"C:\\Windows\\notepad.exe", L"", &command);
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kh_test::utf8(c.caller));
        const size_t mark = kh_test::readUtf16File(log).size();
        setOwnProgramPathForTest(deep.c_str());
        const bool took = c.takesAPath();
        setOwnProgramPathForTest(nullptr);
        EXPECT_FALSE(took);
        // Its lines, without their time.
        const std::wstring lines = kh_test::readUtf16File(log).substr(mark);
        const std::wstring own = std::wstring(c.caller) + L" ";
        std::string said;
        for (size_t at = lines.find(own); at != std::wstring::npos; at = lines.find(own, at + 1))
            said += kh_test::utf8(lines.substr(at, lines.find(L"\r\n", at) - at)) + "\n";
        EXPECT_EQ(said, kh_test::utf8(c.caller) + " the program's path is too long (300 characters, at most 259)\n");
    }
}
