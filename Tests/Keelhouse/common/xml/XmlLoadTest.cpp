// Loading files: byte-order marks, declared and detected encodings, events
// of reading and failures. Fixtures are written by the tests.
#include "CXmlDoc.h"
#include "XmlMemory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Writes each UTF-16 unit low byte first, so a surrogate pair becomes two units of two bytes each;
// no byte-order mark is added, and callers prepend kLeBom themselves.
std::string utf16le(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

// Mirror of utf16le with the high byte of each unit first, again without a mark.
std::string utf16be(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        out += static_cast<char>((c >> 8) & 0xFF);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// Converts the bytes through the given code page into at most 256 units; a failed conversion
// returns 0 and yields an empty string.
std::wstring fromCodePage(UINT codePage, const std::string& bytes)
{
    wchar_t buf[256] = {};
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), buf, 256);
    return std::wstring(buf, n > 0 ? n : 0);
}

// Event names of a result text, in order.
std::vector<std::wstring> eventNames(const std::wstring& result)
{
    std::vector<std::wstring> names;
    CXmlDoc events;
    events.SetDocument(result.c_str());
    // FindElement steps through the top-level elements of the result text, so the names come out
    // in the order the events were recorded; for example "<bom/><read .../>" gives bom, then read.
    while (events.FindElement())
        names.push_back(events.GetTagName(events.GetMainPosition()));
    return names;
}

// Gives the first line of the system text for an error code, which is what the file_error event's
// msg attribute is compared against.
std::wstring systemMessage(DWORD code)
{
    wchar_t buf[100] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, 100, nullptr);
    std::wstring m(buf);
    // When there is no line break, find_first_of returns npos and substr keeps the whole text.
    return m.substr(0, m.find_first_of(L"\r\n"));
}

const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kLeBom = "\xFF\xFE";
const std::string kBeBom = "\xFE\xFF";

} // namespace

// label tags the failure messages; bytes are written to the file as they are; ok is the expected
// Load result; events lists the expected event names in order; markFlag is the expected
// GetDocFlags value.
struct LoadCase {
    const char* label;
    std::string bytes;
    bool ok;
    std::wstring value;   // attribute v of the root element
    std::vector<std::wstring> events;
    unsigned markFlag;
};

TEST(XmlLoad, EncodingsMarksAndEvents)
{
    const std::wstring e = L"\x00E9"; // e acute
    // Byte E9 read through the system ANSI code page. Cases whose declared encoding is not
    // honoured expect this value instead of a fixed character, so they pass under any ANSI page.
    const std::wstring ansiE9 = fromCodePage(CP_ACP, "\xE9");
    // In the html case the root element is html, which has no v attribute, so the expected value
    // is empty and the case checks only the outcome, the events and the flags.
    const std::vector<LoadCase> cases = {
        {"utf-8 mark", kUtf8Bom + "<r v=\"\xC3\xA9\"/>", true, e, {L"bom", L"read", L"converted_to"}, 4},
        {"utf-16le mark, odd last byte", kLeBom + utf16le(L"<r v=\"" + e + L"\xD83D\xDE00\"/>") + "x", true,
         e + L"\xD83D\xDE00", {L"bom", L"read"}, 1},
        {"utf-16be mark", kBeBom + utf16be(L"<r v=\"" + e + L"\"/>"), true, e, {L"bom", L"read", L"endian_swap"},
         128},
        {"declared latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xE9\"/>", true, e,
         {L"read", L"converted_to"}, 0},
        {"declared windows-1252", "<?xml version='1.0' encoding='Windows-1252'?><r v='\x80'/>", true, L"\x20AC",
         {L"read", L"converted_to"}, 0},
        {"declared koi8-r", "<?xml version='1.0' encoding='koi8-r'?><r v='\xC1'/>", true, L"\x0430",
         {L"read", L"converted_to"}, 0},
        {"declared shift_jis", "<?xml version='1.0' encoding='shift_jis'?><r v='\x82\xA0'/>", true, L"\x3042",
         {L"read", L"converted_to"}, 0},
        {"declaration with encoding only is not seen", "<?xml encoding=\"ISO-8859-1\"?><r v=\"\xC3\xA9\"/>", true, e,
         {L"read", L"converted_to"}, 0},
        {"no declaration, begins with <", "<r v=\"\xC3\xA9\"/>", true, e, {L"read", L"converted_to"}, 0},
        {"white space first, valid utf-8", " <r v=\"\xC3\xA9\"/>", true, e,
         {L"read", L"utf8_detection", L"converted_to"}, 0},
        {"white space first, not utf-8", " <?xml version='1.0' encoding='ISO-8859-1'?><r v='\xE9'/>", true, ansiE9,
         {L"read", L"utf8_detection", L"converted_to"}, 0},
        {"ascii utf-16 without mark", utf16le(L"<r v=\"x\"/>"), true, L"x",
         {L"read", L"nulls_removed", L"converted_to"}, 0},
        {"html meta charset", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"/>"
                              "</head><body v=\"\xE0\"/></html>",
         true, L"", {L"read", L"converted_to"}, 0},
        {"unknown name reads the ANSI code page", "<?xml version='1.0' encoding='x-none'?><r v='\xE9'/>", true, ansiE9,
         {L"read", L"converted_to"}, 0},
        {"utf-16 declared without mark", "<?xml version='1.0' encoding='utf-16'?><r/>", false, L"",
         {L"read", L"converted_to"}, 0},
        {"utf-32 declared", "<?xml version='1.0' encoding='UTF-32'?><r/>", false, L"", {L"read", L"converted_to"}, 0},
        {"empty file", "", false, L"", {L"read"}, 0},
        {"only a mark", kUtf8Bom, false, L"", {L"bom", L"read"}, 4},
        {"only a utf-16 mark", kLeBom, false, L"", {L"bom", L"read"}, 1},
        {"utf-16 mark and one byte", kLeBom + "<", false, L"", {L"bom", L"read"}, 1},
        {"shorter than the utf-8 mark", "\xEF\xBB", false, L"",
         {L"read", L"utf8_detection", L"converted_to", L"no_root_element"}, 0},
        {"ill-formed", "<r><a></r>", false, L"", {L"read", L"converted_to", L"unended_start_tag"}, 0},
    };
    // All cases reuse one file path, and each case rewrites the file before its Load.
    kh_test::ScratchDir dir(L"xmlload");
    for (const LoadCase& c : cases) {
        const std::wstring path = dir.file(L"case.xml");
        ASSERT_TRUE(kh_test::writeFileBytes(path, c.bytes));
        CXmlDoc doc;
        EXPECT_EQ(c.ok, doc.Load(path.c_str())) << c.label;
        EXPECT_EQ(c.events, eventNames(doc.GetResult())) << c.label << ": " << std::string(doc.GetResult().begin(), doc.GetResult().end());
        EXPECT_EQ(c.markFlag, doc.GetDocFlags()) << c.label;
        if (c.ok) {
            ASSERT_TRUE(doc.FindElement()) << c.label;
            EXPECT_EQ(c.value, doc.GetAttribute(doc.GetMainPosition(), L"v")) << c.label;
            // The first unit must not be U+FEFF, so a mark in the file must not survive into the
            // document text.
            EXPECT_NE(L'\xFEFF', doc.GetDocument()[0]) << c.label; // no mark in the text
        }
    }
}

TEST(XmlLoad, EventAttributes)
{
    kh_test::ScratchDir dir(L"xmlload");
    const std::wstring path = dir.file(L"a.xml");
    // The file is 12 bytes: a space, ten ASCII bytes and the two-byte UTF-8 sequence. The leading
    // space brings the utf8_detection step, and conversion gives 11 UTF-16 units because those two
    // bytes become one.
    ASSERT_TRUE(kh_test::writeFileBytes(path, " <r v=\"\xC3\xA9\"/>"));
    CXmlDoc doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(L"<read length=\"12\" encoding=\"UTF-8\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"11\"/>",
              doc.GetResult());

    // The length argument 8 keeps the embedded NUL, so there are eight units (16 bytes after the
    // mark). The expected read length of 8 counts units, and removing the one NUL leaves the
    // seven-unit "<r></r>".
    ASSERT_TRUE(kh_test::writeFileBytes(path, kBeBom + utf16be(std::wstring(L"<r>\0</r>", 8))));
    EXPECT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(L"<bom/><read encoding=\"UTF-16BE\" length=\"8\"/><nulls_removed count=\"1\"/><endian_swap/>",
              doc.GetResult());
    EXPECT_EQ(L"<r></r>", doc.GetDocument());
}

TEST(XmlLoad, MetaCharsetSelectsTheCodePage)
{
    kh_test::ScratchDir dir(L"xmlload");
    const std::wstring path = dir.file(L"m.xml");
    // The body bytes give the expected text only in the code page named by the meta charset, so
    // the check passes only if Load follows that declaration.
    ASSERT_TRUE(kh_test::writeFileBytes(path, "<html><head><meta http-equiv=\"Content-Type\" "
                                              "content=\"text/html; charset=windows-1251\"/></head>"
                                              "<body>\xCF\xF0\xE8</body></html>"));
    CXmlDoc doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    ASSERT_TRUE(doc.FindElement(L"html"));
    ASSERT_TRUE(doc.FindChildElement(L"body"));
    EXPECT_EQ(L"\x041F\x0440\x0438", doc.GetChildText(doc.GetChildPosition()));
}

TEST(XmlLoad, FailureToOpenLeavesTheEmptyDocument)
{
    kh_test::ScratchDir dir(L"xmlload");
    struct Case {
        std::wstring path;
        DWORD code;
    } cases[] = {
        {dir.file(L"missing.xml"), ERROR_FILE_NOT_FOUND},
        {dir.file(L"no\\such\\folder.xml"), ERROR_PATH_NOT_FOUND},
        {L"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        // A document is set and the main position is moved first, so the checks below show that a
        // failed Load clears the old text and resets the position to 0.
        ASSERT_TRUE(doc.SetDocument(L"<old/>"));
        ASSERT_TRUE(doc.FindElement());
        EXPECT_FALSE(doc.Load(c.path.c_str()));
        EXPECT_TRUE(doc.GetDocument().empty());
        EXPECT_FALSE(doc.FindElement());
        EXPECT_EQ(0, doc.GetMainPosition());
        EXPECT_EQ(L"<file_error msg=\"" + systemMessage(c.code) + L"\" n=\"" + std::to_wstring(c.code) + L"\"/>",
                  doc.GetResult());
    }
    CXmlDoc doc;
    // A null path and a folder path must also fail. After two failures in a row the result names a
    // single file_error, so each Load replaces the earlier events instead of appending to them.
    EXPECT_FALSE(doc.Load(nullptr));
    EXPECT_FALSE(doc.Load(dir.path().c_str())); // a folder
    EXPECT_EQ((std::vector<std::wstring>{L"file_error"}), eventNames(doc.GetResult()));
}

TEST(XmlLoad, AFileThatIsOpenElsewhereIsStillRead)
{
    kh_test::ScratchDir dir(L"xmlload");
    const std::wstring path = dir.file(L"shared.xml");
    ASSERT_TRUE(kh_test::writeFileBytes(path, "<r/>"));
    // This handle shares reading only, so under Windows sharing rules Load succeeds only if it
    // asks for read access alone and itself lets other readers keep the file open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CXmlDoc doc;
    EXPECT_TRUE(doc.Load(path.c_str()));
    CloseHandle(h);
}

TEST(XmlLoad, AllocationFailureWhileLoadingRefusesTheFile)
{
    kh_test::ScratchDir dir(L"xmlload");
    const std::wstring path = dir.file(L"big.xml");
    // 3 bytes, then 5000 copies of a 14-byte element, then 4 bytes: a file of 70007 bytes.
    std::string text = "<r>";
    for (int i = 0; i < 5000; ++i)
        text += "<a x=\"1\">t</a>";
    text += "</r>";
    ASSERT_TRUE(kh_test::writeFileBytes(path, text));
    // For each value of after from 0 to 3, Load must fail, leave no document text and still record
    // events. XmlFailAllocationsForTest(-1) is called before the checks, so the checks and the
    // next iteration run with -1 set.
    for (long after = 0; after < 4; ++after) {
        CXmlDoc doc;
        XmlFailAllocationsForTest(after);
        bool ok = doc.Load(path.c_str());
        XmlFailAllocationsForTest(-1);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(doc.GetDocument().empty());
        EXPECT_FALSE(doc.GetResult().empty());
    }
}
