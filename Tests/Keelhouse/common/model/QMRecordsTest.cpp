/*
 * Table-driven tests of the record helpers: splitting text at a separator, reading comma lists of
 * function ids, wording an id the function list does not hold, clearing a FuncData and copying
 * text into fixed buffers. Each table pairs an input with its expected result, and a failing case
 * prints its input text.
 */
#include "QMRecords.h"

#include <gtest/gtest.h>

// An empty text gives no pieces and a trailing separator adds none, but a leading or doubled
// separator does add an empty piece (",a" gives "" and "a"). Blanks stay inside the pieces.
TEST(SplitString, Table)
{
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"", {}},
        {L",", {L""}},
        {L"a", {L"a"}},
        {L"a,b", {L"a", L"b"}},
        {L"a,b,", {L"a", L"b"}},
        {L",a", {L"", L"a"}},
        {L"a,,b", {L"a", L"", L"b"}},
        {L" a , b ", {L" a ", L" b "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitString(c.text, L','), c.pieces) << "text: " << testing::PrintToString(std::wstring(c.text));
}

// Blanks around a number are skipped, trailing letters are dropped ("12x" gives 12), a leading
// plus is read, a piece with no digits reads as 0, and repeated ids are kept.
TEST(ParseFunctionIds, Table)
{
    struct Case {
        const wchar_t* text;
        std::vector<DWORD> ids;
    } cases[] = {
        {L"", {}},
        {L"abc", {0}},
        {L"1,2,3", {1, 2, 3}},
        {L"1, 2,  3", {1, 2, 3}},
        {L"4,,5", {4, 0, 5}},
        {L"7,7", {7, 7}},
        {L"12x,+3", {12, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFunctionIds(c.text), c.ids) << testing::PrintToString(std::wstring(c.text));
}

// An id that is just its number (blanks around it aside) is named by it;
// any other text as written, whatever number it reads as.
TEST(UnlistedFunctionIdWords, Table)
{
    const std::wstring unlisted = L", which Quillmark.xml does not list";
    const std::wstring noId = L"\", which is no function id";
    struct Case {
        const wchar_t* text;
        DWORD id;
        std::wstring words;
    } cases[] = {
        {L"99", 99, L"function id 99" + unlisted},
        {L" 99 ", 99, L"function id 99" + unlisted},
        {L"0099", 99, L"function id 99" + unlisted},
        {L"abc", 0, L"function id \"abc" + noId},
        {L"", 0, L"function id \"" + noId},
        {L"5abc", 5, L"function id \"5abc" + noId},
        {L"+5", 5, L"function id \"+5" + noId},
        {L"4294967295", 2147483647, L"function id \"4294967295" + noId},
        {L"99999999999", 1215752191, L"function id \"99999999999" + noId},
        {L"1234567890123456789012345678901234567890x", 0,
         L"function id \"1234567890123456789012345678901234567890..." + noId},
    };
    // Only a plain number is named by its value ("0099" gives "function id 99"); any other text is
    // quoted, cut to its first 40 characters plus "..." when longer, and the id passed in does not
    // change the words.
    for (const Case& c : cases)
        EXPECT_EQ(unlistedFunctionIdWords(c.text, c.id), c.words) << testing::PrintToString(std::wstring(c.text));
}

// clear must empty both number and text fields; copyFixedText keeps 63 of 100 characters, leaving
// room for the terminator.
TEST(Records, FuncDataClearAndFixedText)
{
    FuncData f;
    f.Id = 5;
    f.FunctionCode = 0x1A;
    f.Name = L"n";
    f.PurpleIcon = L"p";
    f.clear();
    EXPECT_EQ(f.Id, 0u);
    EXPECT_EQ(f.FunctionCode, 0u);
    EXPECT_TRUE(f.Name.empty());
    EXPECT_TRUE(f.PurpleIcon.empty());

    DeviceInfo info;
    copyFixedText(info.modelName, std::wstring(100, L'x'));
    EXPECT_EQ(wcslen(info.modelName), 63u);
    EXPECT_EQ(toWideString("VK-A1"), L"VK-A1");
    EXPECT_EQ(toWideString(""), L"");
}
