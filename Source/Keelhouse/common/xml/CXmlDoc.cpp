/*
 * Parses XML-like text into a flat array of element records (m_tree) linked by parent,
 * first-child, next and prev indices, with record 0 standing for the whole document, and walks it
 * through three positions: parent, main and child. Parsing tolerates bad markup: end tags are
 * matched against a stack of open elements, while lone end tags and scan errors mark the document
 * ill-formed. Elements never ended become empty, and their children are lifted beside them. Each
 * problem is added to m_result as a small empty element, and a failed allocation turns the
 * document into empty text with an out_of_memory event instead of an exception.
 */
#include "CXmlDoc.h"

#include "XmlEntityTable.h"
#include "XmlFileIo.h"
#include "XmlNodeStack.h"
#include "XmlPath.h"
#include "XmlTokenScan.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>

namespace {

// Once m_result holds this many characters, AddResult adds no more events.
const int kResultLimit = 1000;
const size_t kMaxTextLength = 0x7FFFFFF0; // offsets are signed 32-bit

// Picks the attribute for an event's text value by flag bit, checked in the order 2, 8, 64; with
// none of them set it is "tagname".
const wchar_t* attributeForValue(unsigned flags)
{
    if (flags & 2)
        return L"type";
    if (flags & 8)
        return L"encoding";
    if (flags & 64)
        return L"msg";
    return L"tagname";
}

// Null means the event gets no number attribute: without a flag, a number of -1 is left out.
const wchar_t* attributeForNumber(unsigned flags, int number)
{
    if (flags & 4)
        return L"n";
    if (flags & 1)
        return L"count";
    if (flags & 16)
        return L"length";
    return number != -1 ? L"offset" : nullptr;
}

// Flag 256 makes EscapeText turn quotes into references too, so the value cannot end the
// double-quoted attribute early.
void appendAttribute(std::wstring& out, const wchar_t* name, const wchar_t* value)
{
    out += L' ';
    out += name;
    out += L"=\"";
    out += CXmlDoc::EscapeText(value, 256);
    out += L'"';
}

// Reads digits of BASE after optional white space and a sign; false for 0,
// a negative value or one beyond the last code point.
bool readCharacterNumber(const wchar_t* s, int n, int base, unsigned long& value)
{
    int i = 0;
    while (i < n && XmlIsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == L'+' || s[i] == L'-'))
        negative = s[i++] == L'-';
    unsigned long v = 0;
    // Stops at the first character that is not a digit of BASE without failing, so "65z" in base
    // 10 gives 65.
    for (; i < n; ++i) {
        wchar_t c = s[i];
        int d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            break;
        v = v * base + d;
        // Checked after each digit, so the value cannot wrap: for "110000" in base 16 the last
        // digit makes 0x110000, which fails.
        if (v > 0x10FFFF)
            return false;
    }
    if (v == 0 || negative)
        return false;
    value = v;
    return true;
}

} // namespace

CXmlDoc::CXmlDoc()
    : m_parentPos(0), m_mainPos(0), m_childPos(0), m_recordCount(0), m_freeHead(0), m_nodeType(0), m_nodeOffset(0),
      m_nodeLength(0), m_flags(0), m_file(nullptr), m_outOfMemory(false)
{
    // With null text the document has only record 0, the empty document record, and no root
    // element.
    SetDocument(nullptr);
}

CXmlDoc::CXmlDoc(const wchar_t* text)
    : m_parentPos(0), m_mainPos(0), m_childPos(0), m_recordCount(0), m_freeHead(0), m_nodeType(0), m_nodeOffset(0),
      m_nodeLength(0), m_flags(0), m_file(nullptr), m_outOfMemory(false)
{
    SetDocument(text);
}

CXmlDoc::~CXmlDoc() = default;

const XmlElemRecord* CXmlDoc::GetRecord(int position) const
{
    // Null for any index outside the records in use, including a negative one.
    if (position < 0 || position >= m_recordCount)
        return nullptr;
    return &m_tree[position];
}

bool CXmlDoc::SetDocument(const wchar_t* text)
{
    // A length of -1 means the text runs to its terminating null; null text means no text at all.
    return SetDocument(text, text ? -1 : 0);
}

bool CXmlDoc::SetDocument(const wchar_t* text, int length)
{
    // A document that is reading or writing a file keeps its text until that is done.
    if (m_flags & (XML_DOC_READ_FILE | XML_DOC_WRITE_FILE))
        return false;
    // Allocation failures while copying or parsing are caught and turned into the out_of_memory
    // state.
    try {
        m_result.clear();
        if (!text) {
            m_text.clear();
            m_tree.Release();
        } else if (length < 0) {
            m_text.assign(text);
        } else {
            m_text.assign(text, static_cast<size_t>(length));
        }
        return ParseDocumentUnguarded();
    } catch (const std::exception&) {
        Refuse();
        return false;
    }
}

bool CXmlDoc::ParseDocument()
{
    try {
        return ParseDocumentUnguarded();
    } catch (const std::exception&) {
        Refuse();
        return false;
    }
}

// Out of memory: the document becomes the empty text and says why.
void CXmlDoc::Refuse()
{
    // Swapping with an empty string releases the buffer, not just its contents.
    std::wstring().swap(m_text);
    m_tree.Release();
    m_parentPos = m_mainPos = m_childPos = 0;
    m_nodeType = m_nodeOffset = m_nodeLength = 0;
    m_recordCount = 0;
    // Record 0 is made again so that callers still find a document record; if even this fails,
    // m_recordCount stays 0, which FindElement and FindChildElement check.
    if (m_tree.Grow(8)) {
        std::memset(&m_tree[0], 0, sizeof(XmlElemRecord));
        m_recordCount = 1;
    }
    // AddResult can itself fail to allocate; the failure is swallowed so that Refuse never throws.
    try {
        AddResult(m_result, L"out_of_memory", nullptr, 0, -1, -1);
    } catch (const std::exception&) {
    }
}

bool CXmlDoc::GrowTree(int size)
{
    if (m_tree.Grow(size))
        return true;
    // The flag lets ParseElement stop and lets ParseDocumentUnguarded turn the partial tree into
    // the refused state.
    m_outOfMemory = true;
    return false;
}

bool CXmlDoc::ParseDocumentUnguarded()
{
    m_parentPos = m_mainPos = m_childPos = 0;
    m_nodeType = m_nodeOffset = m_nodeLength = 0;
    m_outOfMemory = false;
    if (m_text.size() > kMaxTextLength) {
        Refuse();
        return false;
    }
    const int length = static_cast<int>(m_text.size());
    m_recordCount = 0;
    // Starts with one record per 64 characters plus 8, so 6400 characters reserve 108 records;
    // ParseElement grows the array later by half when it is full.
    if (m_tree.Size() < length / 64 + 8 && !GrowTree(length / 64 + 8)) {
        Refuse();
        return false;
    }
    m_recordCount = 1;
    XmlElemRecord& doc = m_tree[0];
    // Zeroed so that the document starts with no child, no ill-formed flag and length 0.
    std::memset(&doc, 0, sizeof doc);
    if (length > 0) {
        XmlTokenScan scan(m_text.c_str(), length, m_flags);
        int first = ParseElement(0, scan);
        if (m_outOfMemory) {
            Refuse();
            return false;
        }
        m_tree[0].length = length;
        if (first) {
            m_tree[0].firstChild = first;
            // More than one top-level element is reported, and it also makes the parse answer
            // false below.
            if (m_tree[first].next)
                AddResult(m_result, L"root_has_sibling", nullptr, 0, -1, -1);
        } else {
            AddResult(m_result, L"no_root_element", nullptr, 0, -1, -1);
        }
    }
    m_parentPos = m_mainPos = m_childPos = 0;
    m_nodeType = m_nodeOffset = m_nodeLength = 0;
    const XmlElemRecord& d = m_tree[0];
    // True only when nothing ill-formed was found and there is exactly one top-level element;
    // empty text gives false.
    return !(d.flags & XML_ELEM_DOC_ILL_FORMED) && d.firstChild && !m_tree[d.firstChild].next;
}

// Appends in constant time because the prev of a first child always points to the last child
// (itself when alone), while the last child's next is 0. XML_ELEM_FIRST_CHILD marks the head,
// since its prev does not.
void CXmlDoc::LinkLastChild(int parent, int element)
{
    XmlElemRecord& p = m_tree[parent];
    XmlElemRecord& e = m_tree[element];
    if (p.firstChild) {
        XmlElemRecord& first = m_tree[p.firstChild];
        int last = first.prev;
        m_tree[last].next = element;
        e.prev = last;
        first.prev = element;
    } else {
        p.firstChild = element;
        e.prev = element;
        e.flags |= XML_ELEM_FIRST_CHILD;
    }
}

// Builds the tree without recursion: CURRENT is the record that new elements are linked under, and
// the stack holds the open elements with their names. Returns the index of the first element
// created, which is PARENT's first new child, or 0.
int CXmlDoc::ParseElement(int parent, XmlTokenScan& scan)
{
    XmlNodeStack stack(scan.m_text);
    const bool ignoreCase = (m_flags & XML_DOC_IGNORE_CASE) != 0;
    int current = parent;
    int first = 0;
    XmlNode node;
    for (;;) {
        int type = scan.ScanNode(node);
        if (type == XML_NODE_START_TAG) {
            int size = m_tree.Size();
            // Grows by half only when every record is in use, for example from 108 to 162.
            if (m_recordCount == size && size < m_recordCount + m_recordCount / 2)
                GrowTree(m_recordCount + m_recordCount / 2);
            // Either growth failed or it was not attempted; in both cases the parse stops with
            // what it has built.
            if (m_recordCount >= m_tree.Size()) {
                m_outOfMemory = true;
                return first;
            }
            int index = m_recordCount++;
            XmlElemRecord& r = m_tree[index];
            r.start = node.start;
            r.length = node.length;
            r.tagLengths = 0;
            // Until its end tag is found, an element's length covers only its start tag.
            r.setStartTagLength(node.length);
            r.flags = 0;
            r.setDepth(stack.Depth());
            r.parent = current;
            r.firstChild = 0;
            r.next = 0;
            r.prev = 0;
            LinkLastChild(current, index);
            if (!first)
                first = index;
            // An empty-element tag is never pushed, so it never becomes CURRENT and gets no
            // children.
            if (!(node.flags & XML_NODE_EMPTY_ELEMENT)) {
                if (!stack.Push(scan.m_tokenStart, scan.TokenLength(), index)) {
                    m_outOfMemory = true;
                    return first;
                }
                current = index;
            }
        } else if (type == XML_NODE_END_TAG) {
            // An end tag may close an element below the top of the stack; the open elements above
            // the match are then ended as unended ones.
            int match = stack.FindMatch(scan.m_tokenStart, scan.TokenLength(), ignoreCase);
            if (match >= 0) {
                int element = stack.At(match).element;
                XmlElemRecord& r = m_tree[element];
                // The element now spans from the start of its start tag to the end of its end tag.
                r.length = node.start + node.length - r.start;
                r.setEndTagLength(node.length);
                if (match + 1 < stack.Depth())
                    EndUnended(&stack, match + 1, node.start + 1);
                while (stack.Depth() > match)
                    stack.Pop();
                // The matched element's own parent is not changed by EndUnended, so reading it
                // afterwards is correct.
                current = m_tree[element].parent;
            } else {
                // An end tag with no open element of that name is reported with its name and
                // offset; the open elements stay open.
                AddResult(m_result, L"lone_end_tag", std::wstring(scan.Token(), scan.TokenLength()).c_str(), 0,
                          node.start, -1);
                m_tree[0].flags |= XML_ELEM_DOC_ILL_FORMED;
                m_tree[current].flags |= XML_ELEM_ILL_FORMED_CONTENT;
            }
        } else if (type == XML_NODE_ERROR) {
            m_tree[0].flags |= XML_ELEM_DOC_ILL_FORMED;
            m_tree[current].flags |= XML_ELEM_ILL_FORMED_CONTENT;
            if (m_result.size() < kResultLimit)
                m_result += node.result;
        } else if (type == XML_NODE_END_OF_TEXT) {
            // At the end of the text every element still open is unended, with the text's length
            // as the events' second offset.
            if (stack.Depth() > 0)
                EndUnended(&stack, 0, scan.m_length);
            break;
        }
    }
    return first;
}

// The open elements FROM .. top were never ended: each becomes an empty
// element and its children follow it under its parent.
void CXmlDoc::EndUnended(const void* stackPointer, int from, int offset2)
{
    // The stack is passed as an untyped pointer, but it must be the XmlNodeStack of the running
    // parse.
    const XmlNodeStack& stack = *static_cast<const XmlNodeStack*>(stackPointer);
    const int top = stack.Depth() - 1;
    // Events are added innermost first, each with the offset of its start tag.
    for (int i = top; i >= from; --i) {
        const XmlNodeStack::Entry& e = stack.At(i);
        if (m_result.size() < kResultLimit)
            AddResult(m_result, L"unended_start_tag", std::wstring(m_text.c_str() + e.nameStart, e.nameLength).c_str(),
                      0, m_tree[e.element].start, offset2);
    }
    m_tree[0].flags |= XML_ELEM_DOC_ILL_FORMED;
    // Outermost first moves every child once; the tree ends up the same as
    // when each is lifted one level at a time from the innermost.
    for (int i = from; i <= top; ++i) {
        const int element = stack.At(i).element;
        XmlElemRecord& e = m_tree[element];
        const int parent = e.parent;
        e.flags |= XML_ELEM_UNENDED;
        e.setEndTagLength(0);
        e.length = e.startTagLength();
        // The ill-formed content now belongs to the parent, so its flag moves there.
        if (e.flags & XML_ELEM_ILL_FORMED_CONTENT) {
            e.flags &= ~XML_ELEM_ILL_FORMED_CONTENT;
            m_tree[parent].flags |= XML_ELEM_ILL_FORMED_CONTENT;
        }
        const int firstChild = e.firstChild;
        if (!firstChild)
            continue;
        e.firstChild = 0;
        // Top-level elements have depth 0; lifted children take their new parent's depth plus one.
        const int depth = parent ? m_tree[parent].depth() + 1 : 0;
        const int last = m_tree[firstChild].prev;
        for (int c = firstChild; c; c = m_tree[c].next) {
            m_tree[c].parent = parent;
            m_tree[c].setDepth(depth);
        }
        // The lifted chain is spliced in between ELEMENT and its old next sibling, and its first
        // member stops being a first child.
        m_tree[firstChild].flags &= ~XML_ELEM_FIRST_CHILD;
        m_tree[firstChild].prev = element;
        const int after = m_tree[element].next;
        m_tree[element].next = firstChild;
        m_tree[last].next = after;
        if (after)
            m_tree[after].prev = last;
        else
            m_tree[m_tree[parent].firstChild].prev = last;
    }
}

// CANDIDATE or the first of its following siblings that NAME names; any
// element without a name.
int CXmlDoc::NextMatch(int candidate, const wchar_t* name) const
{
    if (!name || !*name)
        return candidate;
    while (candidate) {
        const XmlElemRecord& r = m_tree[candidate];
        XmlTokenScan scan(m_text.c_str(), static_cast<int>(m_text.size()), m_flags);
        // Each candidate's name is scanned again from the text just after its '<', because records
        // keep offsets only.
        scan.m_next = r.start + 1;
        if (scan.NextName() &&
            XmlNameMatches(scan.Token(), scan.TokenLength(), name, -1, (m_flags & XML_DOC_IGNORE_CASE) != 0))
            return candidate;
        candidate = r.next;
    }
    return 0;
}

bool CXmlDoc::FindElement(const wchar_t* name)
{
    if (m_flags & XML_DOC_WRITE_FILE)
        return false;
    if (!XmlPath::IsValid(name) || m_recordCount < 1)
        return false;
    // Continues from the main element's next sibling, or from the parent's first child when no
    // main element is set, so repeated calls walk the siblings.
    const int candidate = NextMatch(m_mainPos ? m_tree[m_mainPos].next : m_tree[m_parentPos].firstChild, name);
    if (!candidate)
        return false;
    m_parentPos = m_tree[candidate].parent;
    m_mainPos = candidate;
    m_childPos = 0;
    // Node type 1 marks the main position as an element, which GetAttributeUnguarded and
    // EnterElement require.
    m_nodeType = 1;
    m_nodeOffset = m_nodeLength = 0;
    return true;
}

bool CXmlDoc::FindChildElement(const wchar_t* name)
{
    if (m_flags & (XML_DOC_READ_FILE | XML_DOC_WRITE_FILE))
        return false;
    if (m_recordCount < 1)
        return false;
    if (!m_mainPos)
        FindElement();
    if (!XmlPath::IsValid(name))
        return false;
    int first;
    if (m_childPos)
        first = m_tree[m_childPos].next;
    else if (m_mainPos)
        first = m_tree[m_mainPos].firstChild;
    else
        first = m_tree[0].firstChild;
    const int candidate = NextMatch(first, name);
    if (!candidate)
        return false;
    // Main and parent are taken from the found child's real parent, so the three positions stay
    // consistent even when main was unset.
    m_mainPos = m_tree[candidate].parent;
    m_parentPos = m_mainPos ? m_tree[m_mainPos].parent : 0;
    m_childPos = candidate;
    m_nodeType = m_mainPos ? 1 : 0;
    m_nodeOffset = m_nodeLength = 0;
    return true;
}

bool CXmlDoc::EnterElement()
{
    // Entering with no child selected leaves main at 0, so the next FindElement starts at the
    // first child of the old main.
    if (!m_mainPos || m_nodeType != 1)
        return false;
    m_parentPos = m_mainPos;
    m_mainPos = m_childPos;
    m_childPos = 0;
    m_nodeType = m_mainPos ? 1 : 0;
    m_nodeOffset = m_nodeLength = 0;
    return true;
}

bool CXmlDoc::LeaveElement()
{
    if (!m_parentPos)
        return false;
    // Undoes EnterElement: with parent A and main B, leaving gives child B, main A and parent A's
    // parent.
    m_childPos = m_mainPos;
    m_mainPos = m_parentPos;
    m_parentPos = m_tree[m_mainPos].parent;
    m_nodeType = 1;
    m_nodeOffset = m_nodeLength = 0;
    return true;
}

void CXmlDoc::ResetMainPosition()
{
    // The parent position is kept, so the next FindElement starts again at its first child;
    // AddResult relies on this between its attribute edits.
    m_mainPos = 0;
    m_childPos = 0;
    m_nodeType = 0;
    m_nodeOffset = m_nodeLength = 0;
}

std::wstring CXmlDoc::GetTagName(int position) const
{
    if (!validPosition(position))
        return std::wstring();
    XmlTokenScan scan(m_text.c_str(), static_cast<int>(m_text.size()), m_flags);
    scan.m_next = m_tree[position].start + 1;
    if (!scan.NextName())
        return std::wstring();
    return std::wstring(scan.Token(), scan.TokenLength());
}

std::wstring CXmlDoc::GetAttributeUnguarded(int position, const wchar_t* name) const
{
    // Requires that the current node is an element, whatever POSITION names.
    if (!validPosition(position) || m_nodeType != 1 || !name)
        return std::wstring();
    XmlTokenScan scan(m_text.c_str(), static_cast<int>(m_text.size()), m_flags);
    scan.m_next = m_tree[position].start + 1;
    if (!scan.FindAttribute(name))
        return std::wstring();
    return UnescapeText(scan.Token(), scan.TokenLength(), m_flags);
}

std::wstring CXmlDoc::GetChildTextUnguarded(int position) const
{
    if (!validPosition(position))
        return std::wstring();
    const XmlElemRecord& r = m_tree[position];
    // An element with child elements, or one with only a start tag (empty or unended), has no
    // text.
    if (r.length == r.startTagLength() || r.firstChild)
        return std::wstring();
    const int contentLength = r.length - r.startTagLength() - r.endTagLength();
    if (contentLength <= 0)
        return std::wstring();
    const wchar_t* content = m_text.c_str() + r.start + r.startTagLength();
    // Without '<' the whole content is one text run; otherwise text nodes are unescaped and
    // joined, while comments and other nodes are dropped.
    if (!wmemchr(content, L'<', contentLength))
        return UnescapeText(content, contentLength, m_flags);
    std::wstring out;
    XmlTokenScan scan(content, contentLength, m_flags);
    XmlNode node;
    for (;;) {
        int type = scan.ScanNode(node);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        if (type == XML_NODE_TEXT) {
            out += UnescapeText(content + node.start, node.length, m_flags);
        } else if (type == XML_NODE_CDATA) {
            // CDATA content is copied as it stands, without unescaping.
            const int inner = node.length - 12; // "<![CDATA[" and "]]>"
            if (inner > 0)
                out.append(content + node.start + 9, inner);
        }
    }
    return out;
}

// Out of memory while cutting a value out of the text gives the empty string:
// callers treat it as a missing value rather than ending the process.
std::wstring CXmlDoc::GetAttribute(int position, const wchar_t* name) const
{
    try {
        return GetAttributeUnguarded(position, name);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::wstring CXmlDoc::GetChildText(int position) const
{
    try {
        return GetChildTextUnguarded(position);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::wstring CXmlDoc::GetDeclaredEncoding(const wchar_t* text, int length)
{
    try {
        // Same failure rule as the getters above: an allocation failure gives no encoding.
        return GetDeclaredEncodingUnguarded(text, length);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::wstring CXmlDoc::UnescapeText(const wchar_t* text, int length, unsigned flags)
{
    std::wstring out;
    if (!text || length <= 0)
        return out;
    out.reserve(length);
    // Trimming drops leading and trailing white space. Collapsing also turns each inner run into
    // one space, so "  a \n b  " gives "a b", while trimming alone gives "a \n b".
    const bool trim = (flags & (XML_DOC_TRIM_WHITESPACE | XML_DOC_COLLAPSE_WHITESPACE)) != 0;
    const bool collapse = (flags & XML_DOC_COLLAPSE_WHITESPACE) != 0;
    bool started = false;
    std::wstring pendingSpace;

    auto emit = [&](unsigned long codePoint, bool fromReference) {
        // White space written as a reference such as "&#32;" is always kept; only literal spaces
        // are trimmed or collapsed.
        if (trim && !fromReference && codePoint < 0x80 && XmlIsSpace(static_cast<wchar_t>(codePoint))) {
            if (!started)
                return;
            if (collapse)
                pendingSpace = L" ";
            else
                pendingSpace += static_cast<wchar_t>(codePoint);
            return;
        }
        if (trim) {
            out += pendingSpace;
            pendingSpace.clear();
            started = true;
        }
        // Code points above 0xFFFF become a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
        if (codePoint > 0xFFFF) {
            out += static_cast<wchar_t>(0xD800 | (((codePoint - 0x10000) >> 10) & 0x3FF));
            out += static_cast<wchar_t>(0xDC00 | (codePoint & 0x3FF));
        } else {
            out += static_cast<wchar_t>(codePoint);
        }
    };

    for (int i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c != L'&') {
            emit(c, false);
            continue;
        }
        int semicolon = -1;
        // The ';' must come within ten characters of the '&', all of them ASCII, so the name
        // always fits the ten-character buffer (at most nine).
        for (int j = i + 1; j < length && j <= i + 10; ++j) {
            if (text[j] == L';') {
                semicolon = j;
                break;
            }
            if (text[j] > 0x7F)
                break;
        }
        unsigned long codePoint = 0;
        if (semicolon > i) {
            wchar_t name[10];
            const int n = semicolon - i - 1;
            for (int k = 0; k < n; ++k) {
                wchar_t d = text[i + 1 + k];
                // Letters are lowered, so "&AMP;" and "&#X41;" are recognised; "&#x41;" reads "41"
                // in base 16 and gives 'A'.
                name[k] = (d >= L'A' && d <= L'Z') ? static_cast<wchar_t>(d + 32) : d;
            }
            bool ok;
            if (n > 0 && name[0] == L'#') {
                if (n > 1 && name[1] == L'x')
                    ok = readCharacterNumber(name + 2, n - 2, 16, codePoint);
                else
                    ok = readCharacterNumber(name + 1, n - 1, 10, codePoint);
            } else {
                // XmlLookupEntity's 0 means an unknown name, which is then not treated as a
                // reference.
                codePoint = static_cast<unsigned long>(XmlLookupEntity(name, n));
                ok = codePoint != 0;
            }
            if (ok) {
                emit(codePoint, true);
                i = semicolon;
                continue;
            }
        }
        // An unrecognised reference keeps its '&' as text, and the characters after it are read as
        // ordinary text, so "&foo;" stays as it is.
        emit(L'&', false);
    }
    return out;
}

std::wstring CXmlDoc::EscapeText(const wchar_t* text, unsigned flags)
{
    std::wstring out;
    if (!text)
        return out;
    for (const wchar_t* p = text; *p; ++p) {
        switch (*p) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"':
            // Quotes are escaped only with flag 256, which attribute values need and element text
            // does not.
            if (flags & 256)
                out += L"&quot;";
            else
                out += *p;
            break;
        case L'\'':
            if (flags & 256)
                out += L"&apos;";
            else
                out += *p;
            break;
        default: out += *p; break;
        }
    }
    return out;
}

void CXmlDoc::AddResult(std::wstring& result, const wchar_t* name, const wchar_t* value, unsigned flags, int number,
                        int number2)
{
    if (result.size() >= kResultLimit || !name)
        return;
    const wchar_t* numberName = attributeForNumber(flags, number);
    wchar_t digits[16];
    // Flag 32 edits the first existing event of NAME instead of adding one. The result text is
    // parsed in a temporary document, and because each SetAttributeText parses again and resets
    // the positions, the event is found anew before each edit.
    if (flags & 32) {
        // change the first event of that name
        CXmlDoc temp(result.c_str());
        if (!temp.FindElement(name))
            return;
        if (value)
            temp.SetAttributeText(temp.m_mainPos, attributeForValue(flags), value);
        if (numberName) {
            swprintf(digits, 16, L"%d", number);
            temp.ResetMainPosition();
            if (temp.FindElement(name))
                temp.SetAttributeText(temp.m_mainPos, numberName, digits);
        }
        if (number2 != -1) {
            swprintf(digits, 16, L"%d", number2);
            temp.ResetMainPosition();
            if (temp.FindElement(name))
                temp.SetAttributeText(temp.m_mainPos, L"offset2", digits);
        }
        result.swap(temp.m_text);
        return;
    }
    // Example: name "lone_end_tag", value "b", flags 0 and number 40 give <lone_end_tag
    // tagname="b" offset="40"/>.
    result += L'<';
    result += name;
    if (value)
        appendAttribute(result, attributeForValue(flags), value);
    if (numberName) {
        swprintf(digits, 16, L"%d", number);
        appendAttribute(result, numberName, digits);
    }
    if (number2 != -1) {
        swprintf(digits, 16, L"%d", number2);
        appendAttribute(result, L"offset2", digits);
    }
    result += L"/>";
}

// Writes NAME="VALUE" into the start tag at POSITION (replacing an old value)
// and parses the text again; used on the result text only.
bool CXmlDoc::SetAttributeText(int position, const wchar_t* name, const wchar_t* value)
{
    if (!validPosition(position))
        return false;
    XmlTokenScan scan(m_text.c_str(), static_cast<int>(m_text.size()), m_flags);
    scan.m_next = m_tree[position].start + 1;
    const std::wstring written = std::wstring(name) + L"=\"" + EscapeText(value, 256) + L"\"";
    if (scan.FindAttribute(name)) {
        const int nameStart = scan.m_attrSpaceStart + scan.m_attrSpaceLength;
        // A found token that begins where the name does means the attribute has no value of its
        // own, so the name is replaced by the whole pair; otherwise only the value is replaced,
        // widened over its quotes when it is quoted.
        if (scan.m_tokenStart == nameStart) {
            m_text.replace(nameStart, scan.TokenLength(), written);
        } else {
            int from = scan.m_tokenStart;
            int to = scan.m_tokenEnd + 1;
            if (scan.m_flags & XML_SCAN_QUOTED) {
                --from;
                if (to < static_cast<int>(m_text.size()))
                    ++to;
            }
            m_text.replace(from, to - from, L"\"" + EscapeText(value, 256) + L"\"");
        }
    } else {
        // A missing attribute is inserted where the scan stopped, with a leading space.
        m_text.insert(scan.m_next, L" " + written);
    }
    // Every later offset has moved, so the tree is rebuilt; the positions are reset by the parse.
    return ParseDocumentUnguarded();
}

std::wstring CXmlDoc::GetDeclaredEncodingUnguarded(const wchar_t* text, int length)
{
    if (!text)
        return std::wstring();
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    // Finds a declared encoding without building a tree: from an "xml" declaration at the very
    // start, or from an HTML page whose first element is html, through its Content-Type meta tag.
    // A negative node type, a closing head tag or a first element other than html ends the search
    // with nothing.
    XmlTokenScan scan(text, length, XML_FLAG_IGNORE_CASE);
    XmlNode node;
    bool sawElement = false;
    auto is = [](const wchar_t* token, int n, const wchar_t* word) {
        int w = static_cast<int>(wcslen(word));
        return n == w && CompareNames(token, word, n, true) == 0;
    };
    for (;;) {
        int type = scan.ScanNode(node);
        if (type < 0)
            return std::wstring();
        if (type == XML_NODE_PI) {
            // A declaration anywhere but at offset 0 is ignored.
            if (node.start == 0 && is(scan.Token(), scan.TokenLength(), L"xml")) {
                XmlTokenScan attr(text, length, XML_FLAG_IGNORE_CASE);
                attr.m_next = scan.m_tokenEnd + 1;
                if (attr.FindAttribute(L"encoding"))
                    return std::wstring(attr.Token(), attr.TokenLength());
                return std::wstring();
            }
        } else if (type == XML_NODE_START_TAG) {
            const bool isMeta = is(scan.Token(), scan.TokenLength(), L"meta");
            if (!sawElement) {
                sawElement = true;
                if (!is(scan.Token(), scan.TokenLength(), L"html"))
                    return std::wstring();
                continue;
            }
            if (!isMeta)
                continue;
            XmlTokenScan attr(text, length, XML_FLAG_IGNORE_CASE);
            attr.m_next = node.start + 1;
            // Only a meta tag whose http-equiv is Content-Type is considered; the first one found
            // decides the result, even when it names no charset.
            if (!attr.FindAttribute(L"http-equiv") ||
                !XmlNameMatches(attr.Token(), attr.TokenLength(), L"Content-Type", -1, true))
                continue;
            attr.m_next = node.start + 1;
            if (!attr.FindAttribute(L"content"))
                return std::wstring();
            XmlTokenScan names(attr.Token(), attr.TokenLength(), XML_FLAG_IGNORE_CASE);
            while (names.NextName()) {
                if (!is(names.Token(), names.TokenLength(), L"charset"))
                    continue;
                XmlTokenScan after = names;
                // The token after "charset" must be "=", and the one after that is returned as the
                // encoding.
                if (after.NextName() && is(after.Token(), after.TokenLength(), L"=")) {
                    if (after.NextName())
                        return std::wstring(after.Token(), after.TokenLength());
                    return std::wstring();
                }
            }
            return std::wstring();
        } else if (type == XML_NODE_END_TAG) {
            if (is(scan.Token(), scan.TokenLength(), L"head"))
                return std::wstring();
        }
    }
}

bool CXmlDoc::Load(const wchar_t* path)
{
    if (m_flags & (XML_DOC_READ_FILE | XML_DOC_WRITE_FILE))
        return false;
    try {
        bool ok;
        {
            XmlFileIo file(m_flags | XML_DOC_READ_FILE);
            ok = file.Open(path);
            m_result = file.m_result;
            m_text.clear();
            if (ok) {
                // Reads everything from the file's current offset to its end.
                file.m_toRead = file.m_fileSize - file.m_offset;
                ok = file.ReadText(m_text);
                file.Close();
                // The transient file-mode flags are cleared, and the other flags the file handling
                // left become the document's own.
                file.m_flags &= ~(XML_DOC_READ_FILE | XML_DOC_WRITE_FILE | XML_DOC_APPEND);
                m_result += file.m_result;
                m_flags = file.m_flags;
            }
        }
        // A failed open or read leaves an empty document holding only record 0, with the file's
        // events kept in m_result.
        if (!ok) {
            m_text.clear();
            m_tree.Release();
            ParseDocumentUnguarded();
            return false;
        }
        return ParseDocumentUnguarded();
    } catch (const std::exception&) {
        Refuse();
        return false;
    }
}
