// Tens of thousands of mutated copies of a device configuration text, from a
// fixed seed: none may crash, hang or break the tree, and each is either a
// tree or a refusal with its events.
#include "CXmlDoc.h"
#include "DeviceConfigText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Xorshift generator with shifts 13, 7 and 17 over a 64-bit state. One seed always replays the
// same sequence, and a zero state stays zero, so the seed must be nonzero.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // Drops the low 11 bits of the state and keeps the next 32.
        return static_cast<uint32_t>(m_state >> 11);
    }
    // When n is 0 this returns 0 instead of dividing by zero; mutate relies on that when the text
    // is empty.
    size_t below(size_t n) { return n ? next() % n : 0; }

private:
    uint64_t m_state;
};

// Markup pieces that mutate inserts whole: tag starts and ends, comment, CDATA,
// processing-instruction and DOCTYPE delimiters, references, an unquoted attribute and a close
// tag.
const wchar_t* const kFragments[] = {
    L"<", L">", L"</", L"/>", L"<!--", L"-->", L"<![CDATA[", L"]]>", L"<?", L"?>", L"<!DOCTYPE d [",
    L"<!ELEMENT", L"<!", L"&", L"&#x", L";", L"\"", L"'", L"=", L"&#x1F600;", L"&lt;", L"&#", L"<a", L"</Device>",
    L"<Button Id=1/>", L" ", L"\r\n", L"[", L"]",
};

std::wstring mutate(const std::wstring& base, Random& rnd)
{
    std::wstring t = base;
    // Each mutant gets one to four edits, each at a position from 0 up to the current length
    // inclusive.
    const int steps = 1 + static_cast<int>(rnd.below(4));
    for (int s = 0; s < steps; ++s) {
        const size_t pos = rnd.below(t.size() + 1);
        switch (rnd.below(6)) {
        case 0: // one character: markup, NUL, a surrogate half or anything
            // The position can equal the length; then nothing is replaced.
            if (pos < t.size()) {
                const wchar_t picks[] = {L'<', L'>', L'/', L'!', L'?', L'"', L'\'', L'=', L'&', L';', L'-', L'[',
                                         L']', 0, 0xD800, 0xDC00, 0xFFFF};
                // Two times in three the unit comes from the list above; otherwise it is any
                // 16-bit value.
                t[pos] = rnd.below(3) ? picks[rnd.below(sizeof picks / sizeof picks[0])]
                                      : static_cast<wchar_t>(rnd.below(0x10000));
            }
            break;
        case 1:
            // With pos equal to the size nothing is erased, and a count that runs past the end is
            // clamped.
            t.erase(pos, 1 + rnd.below(64));
            break;
        case 2: {
            // On an empty text, from is 0 and substr returns an empty piece, so nothing is
            // inserted.
            const size_t from = rnd.below(t.size());
            t.insert(pos, t.substr(from, 1 + rnd.below(200)));
            break;
        }
        case 3:
            t.insert(pos, kFragments[rnd.below(sizeof kFragments / sizeof kFragments[0])]);
            break;
        case 4:
            // Truncation happens only one time in eight in this branch, so most mutants keep their
            // tail.
            if (rnd.below(8) == 0)
                t.resize(pos);
            break;
        default: {
            const size_t other = rnd.below(t.size() + 1);
            // Both indices must lie inside the text; otherwise no swap happens.
            if (pos < t.size() && other < t.size())
                std::swap(t[pos], t[other]);
            break;
        }
        }
    }
    return t;
}

// Every record lies inside the text and is reached exactly once through
// consistent parent, child and sibling links.
::testing::AssertionResult treeIsSound(const CXmlDoc& doc)
{
    // Record 0 is the document record and is not bounds-checked. Records 1 to count-1 must each
    // start at a '<' in the text and span at least two characters inside it.
    const int count = doc.GetRecordCount();
    const int length = static_cast<int>(doc.GetDocument().size());
    if (count < 1)
        return ::testing::AssertionFailure() << "no document record";
    for (int i = 1; i < count; ++i) {
        const XmlElemRecord& r = *doc.GetRecord(i);
        if (r.start < 0 || r.start >= length || doc.GetDocument()[r.start] != L'<' || r.length < 2 ||
            r.start + r.length > length || r.parent < 0 || r.parent >= count)
            return ::testing::AssertionFailure() << "record " << i << " out of bounds";
    }
    // Depth-first walk from record 0. More steps than count in one sibling chain means the chain
    // has a cycle, so the walk stops instead of looping.
    std::vector<int> stack{0};
    int reached = 0;
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int first = doc.GetRecord(p)->firstChild;
        int previous = 0;
        int steps = 0;
        for (int c = first; c; c = doc.GetRecord(c)->next) {
            if (c <= 0 || c >= count || ++steps > count)
                return ::testing::AssertionFailure() << "broken sibling chain under " << p;
            const XmlElemRecord& r = *doc.GetRecord(c);
            // Only the first child carries XML_ELEM_FIRST_CHILD, and the prev of every later child
            // is the child just before it.
            if (r.parent != p || (c == first) != ((r.flags & XML_ELEM_FIRST_CHILD) != 0) ||
                (c != first && r.prev != previous))
                return ::testing::AssertionFailure() << "inconsistent links at " << c;
            previous = c;
            ++reached;
            stack.push_back(c);
        }
        // The prev of the first child must hold the last child, which closes the chain.
        if (first && doc.GetRecord(first)->prev != previous)
            return ::testing::AssertionFailure() << "last-child link of " << p;
    }
    if (reached != count - 1)
        return ::testing::AssertionFailure() << "reached " << reached << " of " << count - 1;
    return ::testing::AssertionSuccess();
}

// Visits the children of the main element, and theirs, the way the model
// walks: find, enter, read, leave. Returns the elements visited.
int visitChildren(CXmlDoc& doc, size_t& reads, int depth)
{
    int visited = 0;
    while (doc.FindChildElement()) {
        ++visited;
        const int child = doc.GetChildPosition();
        reads += doc.GetChildText(child).size();
        reads += doc.GetAttribute(child, L"Id").size();
        reads += doc.GetAttribute(child, L"Rect0").size();
        reads += doc.GetTagName(child).size();
        // Nesting stops at depth 200 to bound recursion on deeply nested mutants. After
        // LeaveElement the child position must be back on the entered child; -1 reports a
        // mismatch.
        if (depth < 200 && doc.EnterElement()) {
            visited += visitChildren(doc, reads, depth + 1);
            if (!doc.LeaveElement() || doc.GetChildPosition() != child)
                return -1;
        }
    }
    return visited;
}

int walk(CXmlDoc& doc, size_t& reads)
{
    doc.ResetMainPosition();
    int visited = 0;
    while (doc.FindElement()) {
        ++visited;
        reads += doc.GetAttribute(doc.GetMainPosition(), L"ConfigurationVersion").size();
        const int children = visitChildren(doc, reads, 0);
        if (children < 0)
            return -1;
        visited += children;
        // Leaves until LeaveElement fails, which brings the walk back to the top level.
        while (doc.LeaveElement()) {
        }
        // the next find goes on from this top-level element
        int top = doc.GetMainPosition();
        // Climbs parent links to the top-level ancestor, whose parent is 0. The position is then
        // reset and found forward to that ancestor, so the outer FindElement goes on to its next
        // sibling.
        while (doc.GetRecord(top)->parent)
            top = doc.GetRecord(top)->parent;
        doc.ResetMainPosition();
        while (doc.FindElement() && doc.GetMainPosition() != top) {
        }
    }
    return visited;
}

std::string toUtf8(const std::wstring& w)
{
    // The first call measures the UTF-8 size and the second fills the buffer; an empty input gives
    // 0 and an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

} // namespace

TEST(XmlMutation, EveryMutantIsATreeOrARefusalWithEvents)
{
    // One device makes the base text, and it must parse before any mutant is judged.
    const std::wstring base = kh_test::deviceConfigText(1);
    {
        CXmlDoc doc;
        ASSERT_TRUE(doc.SetDocument(base.c_str()));
    }
    kh_test::ScratchDir dir(L"xmlmutation");
    const std::wstring path = dir.file(L"mutant.xml");
    // A fixed seed means a failure recurs at the same mutant index on every run.
    Random rnd(0x5EEDC0FFEEull);
    size_t reads = 0;
    int trees = 0;
    int refusals = 0;
    // One document is reused, so each SetDocument must fully replace the previous tree.
    CXmlDoc doc;
    for (int i = 0; i < 30000; ++i) {
        const std::wstring text = mutate(base, rnd);
        // The explicit length keeps any NULs that mutate inserted inside the text.
        const bool ok = doc.SetDocument(text.data(), static_cast<int>(text.size()));
        if (ok) {
            ++trees;
            ASSERT_TRUE(doc.GetResult().empty()) << "mutant " << i;
            ASSERT_TRUE(doc.FindElement()) << "mutant " << i;
            // A successful parse has a single top-level element, so the first element found has no
            // next sibling.
            ASSERT_EQ(0, doc.GetRecord(doc.GetMainPosition())->next) << "mutant " << i;
        } else {
            ++refusals;
            // A refusal must leave events, unless the mutant is empty.
            ASSERT_TRUE(!doc.GetResult().empty() || text.empty()) << "mutant " << i;
        }
        ASSERT_TRUE(treeIsSound(doc)) << "mutant " << i;
        // walk must visit every record except the document record, one for each.
        ASSERT_EQ(doc.GetRecordCount() - 1, walk(doc, reads)) << "mutant " << i;

        if (i % 250 == 0) {
            // the same text as a file, with a mark or without
            std::string bytes = toUtf8(text);
            // Every 250th mutant is also loaded from a file, and every 500th (half of those) gets
            // a UTF-8 mark first.
            if (i % 500 == 0)
                bytes.insert(0, "\xEF\xBB\xBF");
            ASSERT_TRUE(kh_test::writeFileBytes(path, bytes));
            CXmlDoc loaded;
            const bool loadedOk = loaded.Load(path.c_str());
            ASSERT_FALSE(loaded.GetResult().empty()) << "mutant " << i; // reading always records events
            ASSERT_TRUE(treeIsSound(loaded)) << "mutant " << i;
            if (loadedOk) {
                ASSERT_TRUE(loaded.FindElement()) << "mutant " << i;
            }
        }
    }
    // both outcomes occur, so the mutations reach the parser's both sides
    EXPECT_GT(trees, 100);
    EXPECT_GT(refusals, 100);
    EXPECT_GT(reads, 0u);
}
