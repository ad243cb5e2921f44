// Finds, enter/leave, attributes, element text and reference decoding.
#include "CXmlDoc.h"
#include "XmlTextConverter.h"
#include "XmlTokenScan.h"

#include <gtest/gtest.h>

#include <string>

// Checks that each find moves forward from the main position of the current level, and that a
// reset lets a find start over from the level's first element.
TEST(XmlNavigation, FindsGoOnlyForwardAndResetStartsTheLevelAgain)
{
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDocument(L"<r><A n='1'/><B/><A n='3'/></r>"));
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(L"B"));
    EXPECT_TRUE(doc.EnterElement()); // B becomes the main element
    ASSERT_TRUE(doc.LeaveElement());
    // Leaving made B the child again, so entering works a second time and puts the walk inside B,
    // a level that holds no elements.
    ASSERT_TRUE(doc.EnterElement());
    // Resets the main position of the level inside B to 0, which is why the next find can look at
    // the level's first element.
    doc.ResetMainPosition();
    ASSERT_TRUE(doc.FindElement(L"A"));
    EXPECT_EQ(L"1", doc.GetAttribute(doc.GetMainPosition(), L"n"));
    ASSERT_TRUE(doc.FindElement(L"A"));
    EXPECT_EQ(L"3", doc.GetAttribute(doc.GetMainPosition(), L"n"));
    const int third = doc.GetMainPosition();
    // A failed find leaves the main position where it was, as the next check shows.
    EXPECT_FALSE(doc.FindElement(L"B")); // B stands before the main element
    EXPECT_EQ(third, doc.GetMainPosition());
    // After the reset, the earlier position is no longer the main one, and the test expects
    // GetAttribute to return an empty value for it.
    doc.ResetMainPosition();
    EXPECT_EQ(0, doc.GetMainPosition());
    EXPECT_EQ(L"", doc.GetAttribute(third, L"n")); // no element at the main position
    ASSERT_TRUE(doc.FindElement(L"A"));
    EXPECT_EQ(L"1", doc.GetAttribute(doc.GetMainPosition(), L"n"));
}

// Checks that a name matches only whole tag names, so "Buttons" is skipped, and that a failed
// search keeps the last child found.
TEST(XmlNavigation, FindChildVisitsAllOfANameThenKeepsTheLastOne)
{
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDocument(L"<r><Button Id='1'/><Buttons/><x/><Button Id='2'/><Button/></r>"));
    // no main element yet: the first element of the level becomes it
    ASSERT_TRUE(doc.FindChildElement(L"Button"));
    // The find set r, the first element of the level, as the main element and made the first
    // Button its child.
    EXPECT_EQ(L"r", doc.GetTagName(doc.GetMainPosition()));
    std::wstring ids = doc.GetAttribute(doc.GetChildPosition(), L"Id");
    int visits = 1;
    // The loop finds the Button with Id 2 and then the Button with no Id; that Button adds an
    // empty value, so ids ends in a comma and visits is 3.
    while (doc.FindChildElement(L"Button")) {
        ids += L"," + doc.GetAttribute(doc.GetChildPosition(), L"Id");
        ++visits;
    }
    EXPECT_EQ(3, visits);
    EXPECT_EQ(L"1,2,", ids);
    // "Buttons" comes before the last Button, so the forward-only search fails and the child
    // position stays the same.
    const int last = doc.GetChildPosition();
    EXPECT_FALSE(doc.FindChildElement(L"Buttons")); // stands earlier
    EXPECT_EQ(last, doc.GetChildPosition());
}

// The table shows which name arguments find a child. An exact name or one followed by a bracketed
// or slash suffix finds the Button. A leading slash, an unclosed or empty bracket, a bare prefix
// or a name in other case finds nothing. An empty or null name finds the first child.
TEST(XmlNavigation, NameArguments)
{
    struct Case {
        const wchar_t* argument;
        const wchar_t* found; // tag name found first, or null
    } cases[] = {
        {L"Button", L"Button"},  {L"Buttons", L"Buttons"}, {L"Butto", nullptr},   {L"/Button", nullptr},
        {L"//Button", nullptr},  {L"Button[2]", L"Button"}, {L"Button[@Id='1']", L"Button"},
        {L"Button/x", L"Button"}, {L"Button/@Id", L"Button"}, {L"Button[", nullptr}, {L"Button[]", nullptr},
        {L"", L"Buttons"},       {nullptr, L"Buttons"},    {L"button", nullptr},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        // Each case uses a new document because finds only go forward and would otherwise start
        // from where the last case stopped.
        ASSERT_TRUE(doc.SetDocument(L"<r><Buttons/><Button Id='1'/></r>"));
        ASSERT_TRUE(doc.FindElement(L"r"));
        bool found = doc.FindChildElement(c.argument);
        EXPECT_EQ(c.found != nullptr, found) << (c.argument ? c.argument : L"(null)");
        if (c.found && found) {
            EXPECT_EQ(std::wstring(c.found), doc.GetTagName(doc.GetChildPosition()));
        }
    }
}

// Walks a nested configuration down several levels and back up, the way a reader of device
// settings would.
TEST(XmlNavigation, WalkOfADeviceConfiguration)
{
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDocument(L"<?xml version=\"1.0\"?>\r\n"
                                L"<Quillmark ConfigurationVersion=\"1.2\">\r\n"
                                L"  <FunctionType><Function Id=\"1\" Name=\"Volume\"/></FunctionType>\r\n"
                                L"  <Device ModelName=\"Q1\">\r\n"
                                L"    <Function><NormalFunctionIds>1,2</NormalFunctionIds>"
                                L"<WinLogonFunctionIds>3</WinLogonFunctionIds></Function>\r\n"
                                L"    <DeviceButton><Button Id=\"1\"><NormalDefaultConfiguration FunctionId=\"4\"/>"
                                L"</Button><Button Id=\"2\"/></DeviceButton>\r\n"
                                L"  </Device>\r\n"
                                L"</Quillmark>\r\n"));
    // SetDocument already leaves every position at 0, so this reset changes nothing here.
    doc.ResetMainPosition();
    ASSERT_TRUE(doc.FindElement(L"Quillmark"));
    EXPECT_EQ(L"1.2", doc.GetAttribute(doc.GetMainPosition(), L"ConfigurationVersion"));
    ASSERT_TRUE(doc.FindChildElement(L"Device"));
    EXPECT_EQ(L"Q1", doc.GetAttribute(doc.GetChildPosition(), L"ModelName"));
    const int device = doc.GetChildPosition();

    // Entering the Device makes it the main element of a new level; entering Function then goes
    // one level deeper.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"Function"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"NormalFunctionIds"));
    EXPECT_EQ(L"1,2", doc.GetChildText(doc.GetChildPosition()));
    ASSERT_TRUE(doc.FindChildElement(L"WinLogonFunctionIds"));
    EXPECT_EQ(L"3", doc.GetChildText(doc.GetChildPosition()));
    // Each leave goes back one level and restores that level's main and child, so two leaves bring
    // back Quillmark as main with Device as its child.
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(device, doc.GetChildPosition()); // the Device is the child again

    // Entering the Device again starts its children from the first one, so Function no longer
    // blocks the search for DeviceButton.
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"DeviceButton"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"Button"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"NormalDefaultConfiguration"));
    EXPECT_EQ(L"4", doc.GetAttribute(doc.GetChildPosition(), L"FunctionId"));
    // Leaving the first Button returns to the DeviceButton level with that Button as the child,
    // and the next find goes on to the Button with Id 2.
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement(L"Button"));
    EXPECT_EQ(L"2", doc.GetAttribute(doc.GetChildPosition(), L"Id"));
    // There is no third Button, so the search fails.
    EXPECT_FALSE(doc.FindChildElement(L"Button"));

    // FunctionType stands before the Device: found after a reset only
    doc.ResetMainPosition();
    // LeaveElement returns false at the top level, so the loop ends there, whatever depth it
    // starts from.
    while (doc.LeaveElement()) {
    }
    doc.ResetMainPosition();
    // Finding Quillmark again starts its children from the first, so FunctionType, which comes
    // before Device, can be found.
    ASSERT_TRUE(doc.FindElement(L"Quillmark"));
    ASSERT_TRUE(doc.FindChildElement(L"FunctionType"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"Function"));
    EXPECT_EQ(L"Volume", doc.GetAttribute(doc.GetChildPosition(), L"Name"));
}

// Covers enter and leave where there is nothing to enter or nothing above, and position arguments
// that hold no element.
TEST(XmlNavigation, EnterAndLeaveAtTheEdges)
{
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDocument(L"<r><a/></r>"));
    EXPECT_FALSE(doc.EnterElement()); // no main element
    EXPECT_FALSE(doc.LeaveElement()); // top level
    ASSERT_TRUE(doc.FindElement(L"r"));
    // Entering r works even with no child set; the new level then has no main element, so its
    // position and node type are both 0.
    ASSERT_TRUE(doc.EnterElement()); // no child: the new level has no main element
    EXPECT_EQ(0, doc.GetMainPosition());
    EXPECT_EQ(0, doc.GetNodeType());
    EXPECT_FALSE(doc.EnterElement());
    // A find at this inner level reaches a, the only child of r.
    ASSERT_TRUE(doc.FindElement(L"a"));
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(L"r", doc.GetTagName(doc.GetMainPosition()));
    EXPECT_EQ(L"a", doc.GetTagName(doc.GetChildPosition()));
    // Position 0, positions past the last record and negative positions all give empty strings
    // instead of failing.
    EXPECT_EQ(L"", doc.GetTagName(0));
    EXPECT_EQ(L"", doc.GetTagName(99));
    EXPECT_EQ(L"", doc.GetAttribute(-5, L"x"));
    EXPECT_EQ(L"", doc.GetChildText(1234567));
}

// The table shows how attributes are read. The first of two duplicates wins, a bare name gives its
// own name as the value, and spaces may surround "=". Names must match whole and in case, and text
// inside another attribute's value is not matched. References are decoded. An unquoted value runs
// up to whitespace or ">", so in "x=v/" the value is "v/".
TEST(XmlNavigation, Attributes)
{
    struct Case {
        const wchar_t* tag;
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"<a x=\"1\" x=\"2\"/>", L"x", L"1"},
        {L"<a flag/>", L"flag", L"flag"},
        {L"<a flag y=\"1\"/>", L"flag", L"flag"},
        {L"<a flag \"q\"/>", L"flag", L"flag"},
        {L"<a x=\"\"/>", L"x", L""},
        {L"<a x=''/>", L"x", L""},
        {L"<a x = \"1\"/>", L"x", L"1"},
        {L"<a xy=\"1\" x=\"2\"/>", L"x", L"2"},
        {L"<a b=\"x\" a=\"y\"/>", L"a", L"y"},
        {L"<a y=\"x=1\"/>", L"x", L""},
        {L"<a x='say \"hi\"'/>", L"x", L"say \"hi\""},
        {L"<a x=\"&lt;&#60;&#x3c;&amp;\"/>", L"x", L"<<<&"},
        {L"<a x=\"1\"/>", L"X", L""},
        {L"<a x=\"1\"/>", L"missing", L""},
        {L"<a x=v/></a>", L"x", L"v/"},
        {L"<a x=v y=w></a>", L"y", L"w"},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        // The return value is not checked; each case only needs element a to be findable.
        doc.SetDocument(c.tag);
        ASSERT_TRUE(doc.FindElement(L"a")) << c.tag;
        EXPECT_EQ(std::wstring(c.value), doc.GetAttribute(doc.GetMainPosition(), c.name)) << c.tag;
    }
}

// The table shows the text of an element. References are decoded and whitespace is kept. Comments
// and processing instructions are dropped, and CDATA is kept as written, with the whitespace
// around it dropped. Any child element gives an empty text, and a stray end tag inside is skipped.
TEST(XmlNavigation, ElementText)
{
    struct Case {
        const wchar_t* element;
        const wchar_t* text;
    } cases[] = {
        {L"<t>a&amp;b</t>", L"a&b"},
        {L"<t> spaced \r\n</t>", L" spaced \r\n"},
        {L"<t>a<!-- c -->b</t>", L"ab"},
        {L"<t>a<?pi x?>b</t>", L"ab"},
        {L"<t>  <![CDATA[<x>&amp;]]>  </t>", L"<x>&amp;"},
        {L"<t>1 &gt; 0<![CDATA[]]></t>", L"1 > 0"},
        {L"<t/>", L""},
        {L"<t></t>", L""},
        {L"<t>x<u/>y</t>", L""},
        {L"<t>a</b>c</t>", L"ac"},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        // Each element is wrapped in r so that it is reached as a child, the way GetChildText is
        // used.
        doc.SetDocument((std::wstring(L"<r>") + c.element + L"</r>").c_str());
        ASSERT_TRUE(doc.FindElement(L"r"));
        ASSERT_TRUE(doc.FindChildElement(L"t")) << c.element;
        EXPECT_EQ(std::wstring(c.text), doc.GetChildText(doc.GetChildPosition())) << c.element;
    }
}

// The cases show how UnescapeText treats references. Names match in any case, and code points
// above 0xFFFF become surrogate pairs: 0x1F600 gives D83D DE00. Unknown, empty, unterminated or
// non-ASCII names stay as written, and so do numbers that are zero, negative, above 0x10FFFF or
// overflowing. A leading space or plus sign and trailing non-digits before ";" are accepted. The
// ten-letter name and eight hex digits are left unchanged, while seven hex digits decode.
TEST(XmlNavigation, UnescapeText)
{
    struct Case {
        const wchar_t* in;
        std::wstring out;
    } cases[] = {
        {L"&lt;&#60;&#x3c;&#X3C;&LT;", L"<<<<<"},
        {L"a&amp;b &apos;&quot;&gt;", L"a&b '\">"},
        {L"&unknown; & &#0; &; &amp", L"&unknown; & &#0; &; &amp"},
        {L"&#x1F600;", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {L"&#128512;", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {L"&#60abc;&#x3cz;&# 65;&#+66;", L"<<AB"},
        {L"&#-60;&#x110000;&#99999999999;", L"&#-60;&#x110000;&#99999999999;"},
        {L"&nbsp;&euro;&hellip;&thetasym;&alefsym;", std::wstring{wchar_t(0xA0), wchar_t(0x20AC), wchar_t(0x2026),
                                                                  wchar_t(977), wchar_t(8501)}},
        {L"&eacute;&Eacute;&yuml;", std::wstring{wchar_t(0xE9), wchar_t(0xE9), wchar_t(0xFF)}},
        {L"&abcdefghij;&#x000003c;&#x0000003c;", L"&abcdefghij;<&#x0000003c;"},
        {L"&\x00E9;", L"&\x00E9;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, CXmlDoc::UnescapeText(c.in, static_cast<int>(wcslen(c.in)), 0)) << c.in;
    // only the given length is read
    EXPECT_EQ(L"&l", CXmlDoc::UnescapeText(L"&lt;", 2, 0));
    // With 256, whitespace at both ends is removed and the inner double space is kept.
    EXPECT_EQ(L"a  b", CXmlDoc::UnescapeText(L" \t a  b \n", 9, 256));
    // With 512, the ends are trimmed as well and the inner run of space, CR and LF becomes one
    // space.
    EXPECT_EQ(L"a b", CXmlDoc::UnescapeText(L" \t a \r\n b \n", 11, 512));
    // The space made by "&#32;" is kept and not merged with the literal space after it; only the
    // literal leading space is trimmed.
    EXPECT_EQ(L"  a", CXmlDoc::UnescapeText(L" &#32; a", 8, 512));
}

// The cases show where an encoding is found. An XML declaration counts only at offset 0, with
// version before encoding, and its keywords match in any case. Otherwise an HTML root may give one
// through a Content-Type meta whose content holds a charset. A meta after the head ends, a meta
// outside an html root, a Content-Type meta without content or without a charset, and broken
// markup all give an empty result.
TEST(XmlNavigation, DeclaredEncoding)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* encoding;
    } cases[] = {
        {L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L"ISO-8859-1"},
        {L"<?XML Version='1.0' ENCODING='koi8-r' standalone='yes'?><r/>", L"koi8-r"},
        {L"<?xml encoding=\"ISO-8859-1\"?><r/>", L""},
        {L" <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L""},
        {L"<?xml version=\"1.0\"?><r/>", L""},
        {L"<r/><?xml version=\"1.0\" encoding=\"x\"?>", L""},
        {L"<html><head><title>t</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
         L"</head></html>",
         L"utf-8"},
        {L"<HTML><meta name=\"a\"><meta http-equiv=\"content-type\" content=\"text/html;charset=windows-1251\">",
         L"windows-1251"},
        {L"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=x\">", L""},
        {L"<r><meta http-equiv=\"Content-Type\" content=\"charset=x\"></r>", L""},
        {L"<html><meta http-equiv=\"Content-Type\"><meta http-equiv=\"Content-Type\" content=\"charset=x\">", L""},
        {L"<html><meta http-equiv=\"Content-Type\" content=\"text/html\">", L""},
        {L"<html><<meta", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.encoding), CXmlDoc::GetDeclaredEncoding(c.text)) << c.text;
}

// The cases show how names map to code pages. An empty name gives 0, and unknown or overlong names
// give -1. Most names match in any case, and the "shifft_jis" spelling is accepted too. "UTF-32"
// and "UTF-32BE" in upper case give 65005, while "utf-32" and "Utf-32be" give 12000 and 12001.
TEST(XmlNavigation, EncodingNamesToCodePages)
{
    struct Case {
        const wchar_t* name;
        int codePage;
    } cases[] = {
        {L"", 0},           {L"UTF-8", 65001},     {L"ISO-8859-1", 28591}, {L"Windows-1252", 1252},
        {L"SHIFT_JIS", 932}, {L"shifft_jis", 932}, {L"koi8-r", 20866},     {L"iso_646.irv:1991", 20127},
        {L"UTF-32", 65005}, {L"UTF-32BE", 65005},  {L"utf-32", 12000},     {L"Utf-32be", 12001},
        {L"utf-16", 1200},  {L"cp500", 500},       {L"no-such", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.codePage, CodePageOfEncoding(c.name)) << c.name;
    // A 100-character name matches nothing and gives -1.
    EXPECT_EQ(-1, CodePageOfEncoding(std::wstring(100, L'a').c_str()));
}

TEST(XmlNavigation, CompareNamesFoldsAsciiUntilANonAsciiCharacterMatched)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool ignoreCase;
        bool equal;
    } cases[] = {
        {L"Device", L"Device", false, true},   {L"Device", L"device", false, false},
        {L"Device", L"dEVICE", true, true},    {L"x\u00C4b", L"X\u00C4b", true, true},
        {L"\u00C4b", L"\u00C4B", true, false}, {L"\u00E4", L"\u00C4", true, false},
    };
    // The length is taken from a, so only that many characters are compared.
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, CompareNames(c.a, c.b, static_cast<int>(wcslen(c.a)), c.ignoreCase) == 0) << c.a;
}
