/*
 * Checks the exact bytes the debug log writes, reading each result back through ScratchLog. The
 * tests cover the traced-line prefix, dropping by Level, system error lines that skip the Level,
 * literal percent signs, the Write setting of Log.dbg, hex dumps and the cut of over-long
 * messages. ScratchLog opens the log for a test, and its text() and has() read what reached the
 * file after the calls.
 */
#include "DebugLog.h"
#include "RomwrightTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using rw_test::ScratchLog;

namespace {

// Passes the text as the argument of "%s", so any format sequences inside it stay literal.
void trace(BYTE type, const char* text)
{
    // Function, full path and line are fixed so that every test can match one prefix. Only the
    // base name "RomwrightCfg.cpp" is expected in the output.
    DebugTrace(type, "CRomwrightCfg::Load", "C:\\src\\Romwright\\RomwrightCfg.cpp", 42, "%s", text);
}

} // namespace

TEST(RomwrightLog, LineLayoutInTheFile)
{
    // A default ScratchLog keeps every type, so the warning is written.
    ScratchLog log;
    trace(LOG_WRN, "Load (CFG) - Address = FFC12340\n");
    std::string text = log.text();
    // Banner-free open (the library's banner comes from DebugLogOpen), then
    // the prefix and its continuation on one CR LF line.
    std::regex line(R"(\[WRN\]\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\] - CRomwrightCfg::Load\(RomwrightCfg\.cpp: 42\) : )"
                    R"(Load \(CFG\) - Address = FFC12340\r\n)");
    // The regex takes any timestamp of the form yyyy/mm/dd hh:mm:ss.mmm. The rest of the line must
    // match byte for byte, with the newline of the text turned into CR LF.
    EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST(RomwrightLog, LevelDropsLowerTypesWithTheirContinuations)
{
    // The second argument is the Level 2 that the assertion messages below refer to. Types below
    // it are expected to be dropped.
    ScratchLog log(0, 2);
    trace(LOG_INF, "info line\n");
    trace(LOG_WRN, "warning line\n");
    trace(LOG_ERR, "error line\n");
    // A continuation carries no prefix of its own. It is expected right after the CR LF of the
    // error line it follows, because that line passed the Level.
    DebugPrintA(LOG_CONT, "%s", "error tail\n");
    // Type 7 is not below Level 2, so the line is expected to be kept even though it has no
    // prefix.
    DebugPrintA(7, "%s", "grey line\n");
    std::string text = log.text();
    EXPECT_EQ(text.find("info line"), std::string::npos);
    EXPECT_EQ(text.find("warning line"), std::string::npos);
    EXPECT_NE(text.find("[ERR]"), std::string::npos);
    EXPECT_NE(text.find("RomwrightCfg.cpp: 42) : error line\r\nerror tail"), std::string::npos) << text;
    EXPECT_NE(text.find("grey line"), std::string::npos) << "type 7 is above Level 2";
}

TEST(RomwrightLog, SystemErrorLinesIgnoreTheLevel)
{
    ScratchLog log(0, 3);
    // At Level 3 the function/file prefix is dropped, but the text with "- ERROR(2): " and the
    // system message is still expected.
    DebugTraceError("CHvnApiDrvMgr::Open", __FILE__, __LINE__, ERROR_FILE_NOT_FOUND, L"Call CreateFile (%s) Failed!",
                    L"\\\\?\\ROOT#X");
    std::string text = log.text();
    EXPECT_EQ(text.find("CHvnApiDrvMgr::Open"), std::string::npos) << "the prefix is below Level 3";
    EXPECT_NE(text.find("Call CreateFile (\\\\?\\ROOT#X) Failed! - ERROR(2): "), std::string::npos) << text;
    // The line must end in one CR LF. The check on "\r\r" catches a carriage return that is
    // doubled when the system text and the line end are joined.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
}

TEST(RomwrightLog, PercentInATextIsWrittenUnchanged)
{
    ScratchLog log;
    // "%s", "%d" and "%n" are inside the text argument, not the format, so they must reach the
    // file unexpanded and must not read extra arguments.
    trace(LOG_INF, "path %s and 100%d\n");
    DebugPrintW(LOG_INF, L"%s", L"wide %s %n\n");
    EXPECT_TRUE(log.has("path %s and 100%d\r\n"));
    EXPECT_TRUE(log.has("wide %s %n\r\n"));
}

TEST(RomwrightLog, WriteZeroStartsAnewAndOneAppends)
{
    kh_test::ScratchDir dir(L"rwlogw");
    std::wstring library = dir.file(L"Fake.dll");
    auto session = [&](int write, const char* text) {
        // Each session rewrites Log.dbg beside the fake library path with the given Write value.
        // The log file is the library path plus ".log".
        kh_test::writeFileBytes(dir.file(L"Log.dbg"), "[Debug]\r\nWrite=" + std::to_string(write) + "\r\n");
        ASSERT_TRUE(DebugLogOpenPath(library.c_str()));
        DebugPrintA(LOG_INF, "%s", text);
        DebugLogClose();
    };
    // Write=0 then Write=1 is expected to keep both lines. A later Write=0 is expected to start
    // the file over with only "third".
    session(0, "first\n");
    session(1, "second\n");
    std::string both = kh_test::readFileBytes(library + L".log");
    EXPECT_NE(both.find("first"), std::string::npos);
    EXPECT_NE(both.find("second"), std::string::npos);
    session(0, "third\n");
    std::string fresh = kh_test::readFileBytes(library + L".log");
    EXPECT_EQ(fresh.find("first"), std::string::npos);
    EXPECT_NE(fresh.find("third"), std::string::npos);
}

TEST(RomwrightLog, NothingWithoutLogDbg)
{
    kh_test::ScratchDir dir(L"rwlogoff");
    std::wstring library = dir.file(L"Fake.dll");
    // With no Log.dbg beside the library, opening fails and the log stays disabled.
    EXPECT_FALSE(DebugLogOpenPath(library.c_str()));
    EXPECT_FALSE(DebugLogEnabled());
    DebugPrintA(LOG_ERR, "%s", "dropped\n");
    // Print and dump calls made while the log is off must be no-ops and must not create the .log
    // file.
    DebugDumpHex("abc", 3);
    EXPECT_FALSE(kh_test::fileExists(library + L".log"));
}

TEST(RomwrightLog, DumpOfThreeBytes)
{
    ScratchLog log;
    // The expected output has two tables, each framed by 54 dashes and the column header. In the
    // hex table 0x41 0x25 0x00 becomes "41 25 00 ". In the character table the same bytes become
    // "A  %  .  ", with the zero byte shown as '.' and '%' written literally.
    const unsigned char bytes[] = {0x41, 0x25, 0x00};
    DebugDumpHex(bytes, sizeof bytes);
    const std::string dashes(54, '-');
    const std::string columns = "    00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n";
    std::string expected = dashes + "\r\n" + columns + dashes + "\r\n00  41 25 00 \r\n" + dashes + "\r\n" + columns +
                           dashes + "\r\n00  A  %  .  \r\n" + dashes + "\r\n";
    EXPECT_EQ(log.text(), expected);
}

TEST(RomwrightLog, DumpStartsARowEvery16Bytes)
{
    ScratchLog log;
    unsigned char bytes[17];
    // Fills the buffer with 'a'..'q' (0x61..0x71). With 17 bytes the first row holds 16 bytes and
    // a second row at offset "10" (hex) holds only 0x71.
    for (int i = 0; i < 17; ++i)
        bytes[i] = static_cast<unsigned char>('a' + i);
    DebugDumpHex(bytes, sizeof bytes);
    std::string text = log.text();
    EXPECT_NE(text.find("\r\n00  61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 \r\n10  71 \r\n"), std::string::npos)
        << text;
    // In the character table the seventeenth byte appears alone as "q" on the row for offset 10.
    EXPECT_NE(text.find("\r\n10  q  \r\n"), std::string::npos);
}

TEST(RomwrightLog, LongMessagesAreCutToOneLine)
{
    ScratchLog log;
    // A 3000-byte message is expected to leave exactly 1023 bytes in the file.
    std::string longText(3000, 'x');
    DebugPrintA(LOG_INF, "%s", longText.c_str());
    std::string text = log.text();
    EXPECT_EQ(text.size(), 1023u);
}
