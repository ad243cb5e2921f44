// Parser, element tree and result events.
#include "CXmlDoc.h"
#include "XmlMemory.h"
#include "XmlTextConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds s repeated n times, reserving the space first so that very long test texts are not copied
// again as they grow.
std::wstring repeat(const std::wstring& s, int n)
{
    std::wstring out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Names of the children of the main element, in order.
std::vector<std::wstring> childNames(CXmlDoc& doc)
{
    std::vector<std::wstring> names;
    // A find without a name takes every child in turn. This uses up the forward-only search, so a
    // caller must reset before finding in this level again.
    while (doc.FindChildElement())
        names.push_back(doc.GetTagName(doc.GetChildPosition()));
    return names;
}

} // namespace

// One parse case: the text, whether SetDocument should report it well-formed, and the exact event
// text GetResult must return.
struct ParseCase {
    const wchar_t* text;
    bool wellFormed;
    const wchar_t* result; // exact result events
};

// Checks the return value of SetDocument and each event it reports, with offsets counted in
// characters from the start of the text.
TEST(XmlParser, ResultsOfWellFormedAndBrokenTexts)
{
    // For an unended start tag, offset is where the tag begins and offset2 is where its enclosing
    // end tag or the text ends. For example, in "<r><a><b/></r>" a starts at 3 and "</r>" at 11.
    // Nested unended tags are reported innermost first. End tags match names in case, so "</A>" is
    // a lone end tag.
    const ParseCase cases[] = {
        {L"", false, L""},
        {L" \r\n\t", false, L"<no_root_element/>"},
        {L"<!-- only a comment -->", false, L"<no_root_element/>"},
        {L"<a/><b/>", false, L"<root_has_sibling/>"},
        {L"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r ANY><!-- > --><!ATTLIST r a CDATA \"x>y\">]>"
         L"<r a=\"1\"><b/>text<![CDATA[<c>]]><?pi x?></r>\n<!-- after -->",
         true, L""},
        {L"<a x='>'/>", true, L""},
        {L"<a x=y/></a>", true, L""},
        {L"<a x=y/>", false, L"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>"},
        {L"<a></A>", false,
         L"<lone_end_tag tagname=\"A\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>"},
        {L"<r><a><b/></r>", false, L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"11\"/>"},
        {L"<r><x><y></r>", false,
         L"<unended_start_tag tagname=\"y\" offset=\"6\" offset2=\"10\"/>"
         L"<unended_start_tag tagname=\"x\" offset=\"3\" offset2=\"10\"/>"},
        {L"<r></r></r>", false, L"<lone_end_tag tagname=\"r\" offset=\"7\"/>"},
        {L"<r><5></r>", false, L"<first_tag_syntax offset=\"3\"/>"},
        {L"<r><<a/></r>", false, L"<first_tag_syntax offset=\"3\"/>"},
        {L"<r><!-x--></r>", false, L"<comment_tag_syntax offset=\"3\"/>"},
        {L"<r><![X[y]]></r>", false, L"<cdata_section_syntax offset=\"3\"/>"},
        {L"<r><!X></r>", false, L"<exclamation_tag_syntax offset=\"3\"/>"},
        {L"<r><!-- x</r>", false,
         L"<unterminated_tag_syntax type=\"comment\" offset=\"3\"/>"
         L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"13\"/>"},
        {L"<r><![CDATA[ x</r>", false,
         L"<unterminated_tag_syntax type=\"cdata_section\" offset=\"3\"/>"
         L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"18\"/>"},
        {L"<r/><?pi ", false, L"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"4\"/>"},
        {L"<r/><!DOCTYPE r [<!ELEMENT r ANY>", false,
         L"<unterminated_tag_syntax type=\"document_type\" offset=\"4\"/>"},
        {L"<r a='1", false, L"<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/><no_root_element/>"},
        {L"<r/></r", false, L"<unterminated_tag_syntax type=\"end_tag\" offset=\"4\"/>"},
        {L"<r/><", false, L"<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>"},
        {L"<r>&<</r>", false, L"<first_tag_syntax offset=\"4\"/>"},
        {L"<r a=\"&\"></r>", true, L""},
        {L"<a:b xmlns:a=\"u\"><a:c/></a:b>", true, L""},
    };
    for (const ParseCase& c : cases) {
        CXmlDoc doc;
        // A broken text is still loaded and reported through its events, not rejected outright.
        EXPECT_EQ(c.wellFormed, doc.SetDocument(c.text)) << c.text;
        EXPECT_EQ(std::wstring(c.result), doc.GetResult()) << c.text;
        // The text is kept as given even when it is broken, and all three positions start at 0.
        EXPECT_EQ(std::wstring(c.text), doc.GetDocument());
        EXPECT_EQ(0, doc.GetMainPosition());
        EXPECT_EQ(0, doc.GetChildPosition());
        EXPECT_EQ(0, doc.GetParentPosition());
    }
}

// Record 0 covers the whole document, and element records follow in document order from index 1.
TEST(XmlParser, TreeRecordsOffsetsAndTagLengths)
{
    CXmlDoc doc;
    //                    0         1         2
    //                    0123456789012345678901234567
    ASSERT_TRUE(doc.SetDocument(L"<r><a x=\"1\">hi</a><b/></r>"));
    ASSERT_EQ(4, doc.GetRecordCount());
    const XmlElemRecord* r = doc.GetRecord(1);
    const XmlElemRecord* a = doc.GetRecord(2);
    const XmlElemRecord* b = doc.GetRecord(3);
    // The whole text is 26 characters: "<r>" 3, "<a x=\"1\">" 9, "hi" 2, "</a>" 4, "<b/>" 4 and
    // "</r>" 4.
    EXPECT_EQ(26, doc.GetRecord(0)->length);
    EXPECT_EQ(1, doc.GetRecord(0)->firstChild);
    EXPECT_EQ(0, r->start);
    EXPECT_EQ(26, r->length);
    EXPECT_EQ(3, r->startTagLength());
    EXPECT_EQ(4, r->endTagLength());
    EXPECT_EQ(3, a->start);
    // The length of a covers its start tag, text and end tag: 9 + 2 + 4 = 15.
    EXPECT_EQ(15, a->length);
    EXPECT_EQ(9, a->startTagLength());
    EXPECT_EQ(1, a->depth());
    EXPECT_EQ(1, a->parent);
    EXPECT_EQ(3, a->next);
    EXPECT_EQ(3, a->prev); // the first child designates the last one
    EXPECT_TRUE(a->flags & XML_ELEM_FIRST_CHILD);
    EXPECT_EQ(2, b->prev);
    EXPECT_EQ(4, b->length);
    // An empty-element tag has no end tag, so its end tag length is 0 and its length is that of
    // "<b/>".
    EXPECT_EQ(0, b->endTagLength());
}

// Checks that an unended start tag is closed at once as an empty element, and that the elements
// after it become its siblings under the enclosing parent.
TEST(XmlParser, UnendedStartTagBecomesEmptyAndItsChildrenFollowIt)
{
    CXmlDoc doc;
    EXPECT_FALSE(doc.SetDocument(L"<r><p/><a><b/><c><d/></c></r>"));
    ASSERT_TRUE(doc.FindElement(L"r"));
    // b and c were inside the unended a and now follow it as children of r.
    EXPECT_EQ((std::vector<std::wstring>{L"p", L"a", L"b", L"c"}), childNames(doc));
    doc.ResetMainPosition();
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    const XmlElemRecord* a = doc.GetRecord(doc.GetChildPosition());
    EXPECT_TRUE(a->flags & XML_ELEM_UNENDED);
    EXPECT_EQ(0, a->firstChild);
    // a has no children and no end tag, so its length is its start tag alone.
    EXPECT_EQ(a->startTagLength(), a->length);
    ASSERT_TRUE(doc.FindChildElement(L"c"));
    EXPECT_EQ(L"", doc.GetChildText(doc.GetChildPosition())); // c still holds d
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_TRUE(doc.FindChildElement(L"d"));
    // the last child link of r follows the move
    EXPECT_EQ(doc.GetRecord(doc.GetRecord(1)->firstChild)->prev, doc.GetMainPosition());
}

// Checks that when the text ends inside several open tags, each becomes empty and its followers
// move up one level, so r, a, b and c all end up at the top.
TEST(XmlParser, NestedUnendedTagsAtTheEndAllBecomeSiblings)
{
    CXmlDoc doc;
    // offset2 is 12, the end of the text, for all four. r being unended too leaves four top-level
    // elements, hence root_has_sibling.
    EXPECT_FALSE(doc.SetDocument(L"<r><a><b><c>"));
    EXPECT_EQ(L"<unended_start_tag tagname=\"c\" offset=\"9\" offset2=\"12\"/>"
              L"<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"12\"/>"
              L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"12\"/>"
              L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"12\"/><root_has_sibling/>",
              doc.GetResult());
    // every one became empty and its followers moved up to the top level
    EXPECT_TRUE(doc.FindElement());
    std::vector<std::wstring> names{doc.GetTagName(doc.GetMainPosition())};
    // FindElement without a name visits every element at the top level in order.
    while (doc.FindElement())
        names.push_back(doc.GetTagName(doc.GetMainPosition()));
    EXPECT_EQ((std::vector<std::wstring>{L"r", L"a", L"b", L"c"}), names);
}

// The cases show when the "/" before ">" closes the start tag. It does after a quoted value, after
// a space, or after a value that ended at a space. It does not when the "/" runs on as part of an
// unquoted value, so "x=y/" and "x=/" need an end tag.
TEST(XmlParser, StartTagSyntax)
{
    struct Case {
        const wchar_t* text;
        bool emptyElement;
    } cases[] = {
        {L"<a/>", true},       {L"<a />", true},         {L"<a x='1'/>", true}, {L"<a x=\"/\"/>", true},
        {L"<a x= y />", true}, {L"<a x=y/></a>", false}, {L"<a x=/></a>", false},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        EXPECT_TRUE(doc.SetDocument(c.text)) << c.text;
        const XmlElemRecord* a = doc.GetRecord(1);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(c.emptyElement, a->endTagLength() == 0) << c.text;
    }
}

// Checks that positions above 65536 work for finding children and reading attributes and text.
TEST(XmlParser, ElementsBeyondTheFirstPageAreReachedByIndex)
{
    const int count = 70000;
    std::wstring text = L"<r>";
    for (int i = 0; i < count; ++i)
        text += L"<e i=\"" + std::to_wstring(i) + L"\"/>";
    text += L"<last>end</last></r>";
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDocument(text.c_str()));
    // One record for the document, one for r, 70000 for e and one for last.
    EXPECT_EQ(count + 3, doc.GetRecordCount());
    ASSERT_TRUE(doc.FindElement(L"r"));
    int seen = 0;
    // The loop stops at the first id out of order, so seen counts only the e elements found in
    // sequence.
    while (doc.FindChildElement(L"e")) {
        if (doc.GetAttribute(doc.GetChildPosition(), L"i") != std::to_wstring(seen))
            break;
        ++seen;
    }
    EXPECT_EQ(count, seen);
    ASSERT_TRUE(doc.FindChildElement(L"last"));
    EXPECT_EQ(L"end", doc.GetChildText(doc.GetChildPosition()));
    EXPECT_GT(doc.GetChildPosition(), 65536);
}

// Checks that the event text stops growing near a limit and never ends in the middle of an event.
TEST(XmlParser, ResultTextStopsTakingEventsAtItsLimit)
{
    CXmlDoc doc;
    // The 500 stray end tags each give a lone_end_tag event, more than the limit lets in; the test
    // expects at least 1000 and fewer than 1064 characters.
    EXPECT_FALSE(doc.SetDocument((L"<r>" + repeat(L"</x>", 500) + L"</r>").c_str()));
    const std::wstring& result = doc.GetResult();
    EXPECT_GE(result.size(), 1000u);
    EXPECT_LT(result.size(), 1000u + 64u);
    CXmlDoc events;
    // Parsing the result as XML shows that it still holds whole events.
    events.SetDocument(result.c_str());
    EXPECT_TRUE(events.FindElement(L"lone_end_tag")); // still a run of whole events
}

// Checks that AddResult escapes values and writes the attributes chosen by its flags, and that
// some calls change an event already in the text.
TEST(XmlParser, AddResultWritesAndChangesEvents)
{
    std::wstring r;
    // With 8 | 16 and 7, the event gets length="7". Turn by turn, the next calls write an escaped
    // msg with n="2", a count="3", and an event with no attributes.
    CXmlDoc::AddResult(r, L"read", nullptr, 8 | 16, 7, -1);
    CXmlDoc::AddResult(r, L"file_error", L"a \"b\" & <c>", 64 | 4, 2, -1);
    CXmlDoc::AddResult(r, L"nulls_removed", nullptr, 1, 3, -1);
    CXmlDoc::AddResult(r, L"bom", nullptr, 0, -1, -1);
    EXPECT_EQ(L"<read length=\"7\"/><file_error msg=\"a &quot;b&quot; &amp; &lt;c&gt;\" n=\"2\"/>"
              L"<nulls_removed count=\"3\"/><bom/>",
              r);
    // With 8 | 32, the value is added as the encoding of the "read" event already in the text, and
    // no new event is written.
    CXmlDoc::AddResult(r, L"read", L"UTF-8", 8 | 32, -1, -1);
    EXPECT_EQ(0u, r.find(L"<read length=\"7\" encoding=\"UTF-8\"/><file_error"));
    // A second such call replaces the encoding instead of adding another.
    CXmlDoc::AddResult(r, L"read", L"ANSI", 8 | 32, -1, -1);
    EXPECT_EQ(0u, r.find(L"<read length=\"7\" encoding=\"ANSI\"/><file_error"));
    // When no event of the given name exists, this kind of call writes nothing.
    CXmlDoc::AddResult(r, L"missing", L"x", 8 | 32, -1, -1);
    EXPECT_EQ(std::wstring::npos, r.find(L"missing"));
}

// Checks that a failed allocation while parsing is reported as a refusal of the text, and that the
// document can still be used afterwards.
TEST(XmlParser, AllocationFailureRefusesTheTextInsteadOfEndingTheProcess)
{
    std::wstring text = L"<r>" + repeat(L"<a><b x=\"1\"/></a>", 20000) + L"</r>";
    bool sawRefusal = false;
    bool sawSuccess = false;
    // Each pass lets allocation fail at a later point, until one pass parses the whole text; the
    // test needs at least one refusal and one success.
    for (long after = 0; after < 40 && !sawSuccess; ++after) {
        CXmlDoc doc;
        XmlFailAllocationsForTest(after);
        bool ok = doc.SetDocument(text.c_str());
        // Failures are switched off right after parsing, so the checks that follow run with normal
        // allocation.
        XmlFailAllocationsForTest(-1);
        if (ok) {
            sawSuccess = true;
            EXPECT_TRUE(doc.FindElement(L"r"));
        } else {
            sawRefusal = true;
            EXPECT_EQ(L"<out_of_memory/>", doc.GetResult());
            EXPECT_TRUE(doc.GetDocument().empty());
            EXPECT_FALSE(doc.FindElement());
            // After a refusal, the same object must still take a new document.
            EXPECT_TRUE(doc.SetDocument(L"<again/>")); // the document stays usable
        }
    }
    EXPECT_TRUE(sawRefusal);
    EXPECT_TRUE(sawSuccess);
}

TEST(XmlParser, PathologicalTextsStayLinear)
{
    // Deep unended nesting, stray end tags under it, and many lone end tags:
    // a quadratic parser would not finish these within the test's time-out.
    const int n = 200000;
    // The texts are open tags left unended, stray end tags below deep nesting, names with "[", and
    // unfinished "<!" and "<?" markup; each must be reported as broken and give events.
    const std::wstring texts[] = {
        repeat(L"<a>", n),
        repeat(L"<a>", n) + repeat(L"</b>", n),
        repeat(L"<a x=1>", n) + repeat(L"<b>", n) + repeat(L"</a>", n),
        repeat(L"<a[1>", n) + repeat(L"</a[2>", n),
        repeat(L"<!", n) + repeat(L"<?", n),
    };
    for (const std::wstring& text : texts) {
        CXmlDoc doc;
        EXPECT_FALSE(doc.SetDocument(text.c_str()));
        EXPECT_FALSE(doc.GetResult().empty());
    }
}

TEST(XmlParser, EndTagClosesANameThatGoesOnWithBracketOrEquals)
{
    // an end tag closes a start tag whose name continues with "=", "[" or "]"
    CXmlDoc doc;
    EXPECT_TRUE(doc.SetDocument(L"<a[1]><b=2></b></a>"));
    // The name must still match whole, so "</a>" does not close "<ab>".
    EXPECT_FALSE(doc.SetDocument(L"<ab></a>"));
}
