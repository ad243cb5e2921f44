#include "QMRecords.h"

#include <gtest/gtest.h>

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
