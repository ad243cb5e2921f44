/*
 * Checks CHVLog and HVErrorLog against real files in a scratch folder. The checks cover the file
 * format, appending and starting over past the size cap, argument limits, folders chosen by kind,
 * paths past MAX_PATH, a file held by someone else, many writing threads, and a capped file size.
 * The format is UTF-16 with a byte-order mark, a time prefix and CRLF line ends. Most tests read
 * the results back through messages(), which strips the prefix. LogTest sets the global switch to
 * 1 in SetUp and to -1 in TearDown. Tests that change APPDATA or the error log's folder flag set
 * these themselves before init.
 */
#include "CHVLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using kh_test::ScratchDir;
using kh_test::readFileBytes;
using kh_test::readUtf16File;

namespace {

// Lines of a log file without their time prefix.
std::vector<std::wstring> messages(const std::wstring& path)
{
    std::vector<std::wstring> out;
    // Splits the text on CRLF. Text after the last CRLF is dropped, so a line cut part-way is
    // never returned.
    std::wstring text = readUtf16File(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L"\r\n", pos);
        if (end == std::wstring::npos)
            break;
        std::wstring line = text.substr(pos, end - pos);
        // "YYYY-MM-DD HH:MM:SS:mmm  " is 25 characters.
        EXPECT_GE(line.size(), 25u);
        EXPECT_EQ(line.substr(23, 2), L"  ");
        out.push_back(line.size() >= 25 ? line.substr(25) : line);
        pos = end + 2;
    }
    return out;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { CHVLog::setSwitchForTest(1); }
    void TearDown() override { CHVLog::setSwitchForTest(-1); }
    ScratchDir dir{L"log"};
};

} // namespace

TEST_F(LogTest, WritesBomTimePrefixAndWideArguments)
{
    CHVLog log;
    ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"a.log", dir.path().c_str(), LOG_CAP_DEBUG));
    log.log(L"hello %s %d", L"world", 42);
    log.log(L"second");
    std::string bytes = readFileBytes(dir.file(L"a.log"));
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 little-endian byte-order mark.
    EXPECT_EQ((unsigned char)bytes[0], 0xFF);
    EXPECT_EQ((unsigned char)bytes[1], 0xFE);
    // A zero byte after the mark shows two bytes per character: ASCII text stored as UTF-16LE has
    // zero high bytes.
    EXPECT_EQ(bytes.find('\0', 2) != std::string::npos, true); // UTF-16
    EXPECT_EQ(messages(dir.file(L"a.log")), (std::vector<std::wstring>{L"hello world 42", L"second"}));
}

TEST_F(LogTest, AppendsWithoutSecondMarkAndRollsOverOnlyAboveCap)
{
    // An existing non-empty file is appended to without a second mark.
    kh_test::writeFileBytes(dir.file(L"b.log"), std::string("\xFF\xFEx\0\r\0\n\0", 8));
    {
        CHVLog log;
        // The folder is given with a trailing backslash here, and the line still goes to b.log.
        ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"b.log", (dir.path() + L"\\").c_str(), LOG_CAP_DEBUG));
        log.log(L"more");
    }
    std::string bytes = readFileBytes(dir.file(L"b.log"));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xFF\xFEx\0\r\0\n\0", 8));
    // No second mark anywhere after the first two bytes.
    EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);

    // A file of exactly the cap is kept; one byte more is started over.
    for (DWORD extra : {0u, 1u}) {
        std::string content = std::string("\xFF\xFE", 2) + std::string(98 + extra, 'a');
        kh_test::writeFileBytes(dir.file(L"c.log"), content);
        CHVLog log;
        ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"c.log", dir.path().c_str(), 100));
        log.log(L"x");
        std::string after = readFileBytes(dir.file(L"c.log"));
        if (extra == 0)
            EXPECT_EQ(after.substr(0, content.size()), content);
        else
            EXPECT_EQ(messages(dir.file(L"c.log")), std::vector<std::wstring>{L"x"});
    }
}

TEST_F(LogTest, LongMessagesAndBadArguments)
{
    CHVLog log;
    ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"d.log", dir.path().c_str(), LOG_CAP_DEBUG));
    std::wstring big(5000, L'm');
    // The message is cut to 4095 characters, not dropped. A format string of 4097 characters
    // writes nothing, so one line is left.
    log.log(L"%s", big.c_str());
    std::wstring tooLongFormat(4097, L'f');
    log.log(tooLongFormat.c_str());
    auto lines = messages(dir.file(L"d.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4095u);

    struct Bad {
        DWORD kind;
        std::wstring name;
        DWORD cap;
    } bad[] = {{3, L"e.log", 100}, {LOG_FOLDER_GIVEN, L"e.log", 0}, {LOG_FOLDER_GIVEN, std::wstring(260, L'n'), 100}};
    for (const Bad& b : bad) {
        CHVLog l;
        EXPECT_FALSE(l.init(b.kind, b.name.c_str(), dir.path().c_str(), b.cap));
        l.log(L"nothing");
        EXPECT_FALSE(l.isOn());
    }
    // None of the failed inits created e.log.
    EXPECT_FALSE(kh_test::fileExists(dir.file(L"e.log")));
    CHVLog noFolder;
    EXPECT_FALSE(noFolder.init(LOG_FOLDER_GIVEN, L"e.log", nullptr, 100));
}

TEST_F(LogTest, SwitchOffWritesNothingButErrorLogStillWrites)
{
    // With the switch at 0, init still succeeds, but the log is off and no file is made.
    CHVLog::setSwitchForTest(0);
    CHVLog log;
    EXPECT_TRUE(log.init(LOG_FOLDER_GIVEN, L"f.log", dir.path().c_str(), LOG_CAP_DEBUG));
    log.log(L"hidden");
    EXPECT_FALSE(log.isOn());
    EXPECT_FALSE(kh_test::fileExists(dir.file(L"f.log")));

    // The error log creates its folder on the first message and never
    // formats the finished text again.
    SetEnvironmentVariableW(L"APPDATA", dir.path().c_str());
    // Called on the class, not on an object, so the flag is shared. Clearing it makes this error
    // log create its folder itself, whatever earlier tests left behind.
    HVErrorLog::resetFolderFlagForTest();
    HVErrorLog err;
    ASSERT_TRUE(err.init(LOG_FOLDER_APPDATA, L"t.err", nullptr, LOG_CAP_ERROR));
    EXPECT_FALSE(kh_test::fileExists(dir.path() + L"\\WorkhavenErrors\\t.err"));
    err.log(L"failed at %s", L"100%d %s");
    EXPECT_EQ(messages(dir.path() + L"\\WorkhavenErrors\\t.err"), std::vector<std::wstring>{L"failed at 100%d %s"});
}

TEST_F(LogTest, FolderKindsGiveTheirFolders)
{
    SetEnvironmentVariableW(L"APPDATA", dir.path().c_str());
    CHVLog appData;
    ASSERT_TRUE(appData.init(LOG_FOLDER_APPDATA, L"Tunewell.log", nullptr, LOG_CAP_DEBUG));
    // The APPDATA kind builds APPDATA\WorkhavenLog\name. path() gives the full file path.
    EXPECT_EQ(std::wstring(appData.path()), dir.path() + L"\\WorkhavenLog\\Tunewell.log");
    appData.log(L"here");
    EXPECT_EQ(messages(appData.path()), std::vector<std::wstring>{L"here"});

    std::wstring program;
    ASSERT_TRUE(getProgramFolder(program));
    CHVLog beside;
    ASSERT_TRUE(beside.init(LOG_FOLDER_PROGRAM, L"x.log", nullptr, LOG_CAP_DEBUG));
    // The program kind builds the program folder's Log subfolder.
    EXPECT_EQ(std::wstring(beside.path()), program + L"\\Log\\x.log");

    // An empty APPDATA makes init of the APPDATA kind fail.
    SetEnvironmentVariableW(L"APPDATA", L"");
    CHVLog noAppData;
    EXPECT_FALSE(noAppData.init(LOG_FOLDER_APPDATA, L"y.log", nullptr, LOG_CAP_DEBUG));
}

// Folders whose logs lie past MAX_PATH, as beside a program installed deep
// down: the debug log and the error log are written all the same, and the
// error log makes its folder there.
TEST_F(LogTest, LogsArePutInFoldersOfAnyLength)
{
    struct Case {
        const char* name;
        size_t folderLength; // of the folder the kind builds on
        wchar_t fill;
    } cases[] = {{"the logs just past MAX_PATH", 245, L'd'}, {"a folder past MAX_PATH itself", 300, L'e'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring base = dir.path();
        // Adds nested folders of at most 100 characters until base reaches folderLength. If the
        // scratch path is 40 characters and folderLength is 245, folders are added at 141, at 242,
        // and at 245 with the last one 2 characters long.
        while (base.size() + 2 <= c.folderLength) {
            base += L"\\" + std::wstring(std::min<size_t>(100, c.folderLength - base.size() - 1), c.fill);
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + base).c_str(), nullptr)) << GetLastError();
        }
        SetEnvironmentVariableW(L"APPDATA", base.c_str());
        CHVLog debug;
        ASSERT_TRUE(debug.init(LOG_FOLDER_APPDATA, L"Tunewell.log", nullptr, LOG_CAP_DEBUG));
        debug.log(L"debug line");
        CHVLog given;
        ASSERT_TRUE(given.init(LOG_FOLDER_GIVEN, L"given.log", base.c_str(), LOG_CAP_DEBUG));
        given.log(L"given line");
        HVErrorLog::resetFolderFlagForTest();
        HVErrorLog errors;
        ASSERT_TRUE(errors.init(LOG_FOLDER_APPDATA, L"Tunewell.err", nullptr, LOG_CAP_ERROR));
        errors.log(L"error %d", 1);
        EXPECT_EQ(messages(L"\\\\?\\" + base + L"\\WorkhavenLog\\Tunewell.log"),
                  std::vector<std::wstring>{L"debug line"});
        EXPECT_EQ(messages(L"\\\\?\\" + base + L"\\given.log"), std::vector<std::wstring>{L"given line"});
        EXPECT_EQ(messages(L"\\\\?\\" + base + L"\\WorkhavenErrors\\Tunewell.err"),
                  std::vector<std::wstring>{L"error 1"});
    }
}

TEST_F(LogTest, ResumesWhenFileIsReleased)
{
    CHVLog log;
    ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"g.log", dir.path().c_str(), LOG_CAP_DEBUG));
    // With no sharing and CREATE_ALWAYS, this handle empties the file and keeps the log from
    // writing to it. "lost" must be dropped, and "kept" must be written once the handle is closed.
    HANDLE hold = CreateFileW(dir.file(L"g.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    log.log(L"lost");
    CloseHandle(hold);
    log.log(L"kept");
    EXPECT_EQ(messages(dir.file(L"g.log")), std::vector<std::wstring>{L"kept"});
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave)
{
    CHVLog log;
    ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"h.log", dir.path().c_str(), LOG_CAP_DEBUG));
    struct Ctx {
        CHVLog* log;
        int id;
    };
    std::vector<HANDLE> threads;
    // Sized before any thread starts, so the &ctx[t] handed to each thread stays valid.
    std::vector<Ctx> ctx(8);
    for (int t = 0; t < 8; ++t) {
        ctx[t] = {&log, t};
        threads.push_back(CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            Ctx* c = static_cast<Ctx*>(p);
            for (int i = 0; i < 200; ++i)
                c->log->log(L"thread %d line %d end", c->id, i);
            return 0;
        }, &ctx[t], 0, nullptr));
    }
    WaitForMultipleObjects(8, threads.data(), TRUE, INFINITE);
    for (HANDLE h : threads)
        CloseHandle(h);
    auto lines = messages(dir.file(L"h.log"));
    // 8 threads times 200 lines each.
    ASSERT_EQ(lines.size(), 1600u);
    for (const auto& l : lines)
        EXPECT_EQ(l.substr(0, 7) + l.substr(l.size() - 4), L"thread  end");
}

TEST_F(LogTest, FolderNameTakenByAFileIsAFailureTriedAgain)
{
    SetEnvironmentVariableW(L"APPDATA", dir.path().c_str());
    // A file takes the folder's name, so the debug log cannot make its folder, and init fails.
    kh_test::writeFileBytes(dir.path() + L"\\WorkhavenLog", "not a folder");
    CHVLog log;
    EXPECT_FALSE(log.init(LOG_FOLDER_APPDATA, L"Tunewell.log", nullptr, LOG_CAP_DEBUG));
    EXPECT_FALSE(log.isOn());

    // The error log drops what it cannot write and makes its folder with the
    // next message once the name is free.
    const std::wstring errors = dir.path() + L"\\WorkhavenErrors";
    kh_test::writeFileBytes(errors, "not a folder");
    HVErrorLog::resetFolderFlagForTest();
    HVErrorLog err;
    ASSERT_TRUE(err.init(LOG_FOLDER_APPDATA, L"t.err", nullptr, LOG_CAP_ERROR));
    err.log(L"lost");
    // The blocking file is left as it was, and "lost" is not kept anywhere.
    EXPECT_EQ(kh_test::readFileBytes(errors), "not a folder");
    ASSERT_TRUE(DeleteFileW(errors.c_str()));
    err.log(L"kept");
    EXPECT_EQ(messages(errors + L"\\t.err"), std::vector<std::wstring>{L"kept"});
}

// Run by the entry that caps the size of every file the program writes
// (KH_FILE_SIZE_LIMIT bytes), where a write stops part-way as on a full disk.
TEST(LogFullDisk, EachLineIsWrittenWholeOrNotAtAll)
{
    const char* limitText = getenv("KH_FILE_SIZE_LIMIT");
    if (!limitText)
        GTEST_SKIP() << "needs the file size cap of its own ctest entry";
    // The cap in bytes, read as decimal.
    const size_t limit = strtoul(limitText, nullptr, 10);
    CHVLog::setSwitchForTest(1);
    ScratchDir dir{L"logfull"};
    CHVLog log;
    ASSERT_TRUE(log.init(LOG_FOLDER_GIVEN, L"full.log", dir.path().c_str(), LOG_CAP_DEBUG));
    const std::wstring body(150, L'x');
    // Twice what fits, then short lines that fit into what a cut line left.
    int written = 0;
    // Writes while written × 200 < limit. Each line is about 190 characters, 380 bytes in UTF-16,
    // so about twice the cap is offered. A cap of 40000 gives 200 lines.
    for (; static_cast<size_t>(written) * 2 * 200 < 2 * limit; ++written)
        log.log(L"line %d %s end", written, body.c_str());
    // Each "sN" line is about 30 characters, small enough to fit into space a refused long line
    // left.
    for (int i = 0; i < 20; ++i)
        log.log(L"s%d", i);
    // The switch is reset before the checks, so an ASSERT that leaves early cannot leave it on.
    CHVLog::setSwitchForTest(-1);

    std::string bytes = readFileBytes(dir.file(L"full.log"));
    // More than half the cap was written, and nothing past it.
    ASSERT_GT(bytes.size(), limit / 2);
    ASSERT_LE(bytes.size(), limit);
    std::wstring text = readUtf16File(dir.file(L"full.log"));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << "the file ends with a whole line";
    std::vector<std::wstring> lines = messages(dir.file(L"full.log"));
    ASSERT_FALSE(lines.empty());
    int next = 0;
    // Long lines must run on from 0 with their exact text, and short lines must be "s" and digits.
    // A line cut part-way or left out fails here.
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(kh_test::utf8(line.substr(0, 40)));
        if (line[0] == L's') {
            EXPECT_EQ(line.find_first_not_of(L"0123456789", 1), std::wstring::npos);
            continue;
        }
        EXPECT_EQ(line, L"line " + std::to_wstring(next) + L" " + body + L" end");
        ++next;
    }
    // Fewer long lines than were offered, so some were refused at the cap.
    EXPECT_LT(next, written) << "the cap was reached";
}
